#pragma once
// The signals that ask a program to end (SIGTERM from a system shutdown or `kill`, SIGINT from
// a terminal, SIGHUP when the session logs out) are taken from their default action, which
// would end the process on the spot, and delivered on the main loop instead, so the program
// can run its ordinary exit. The Windows counterpart is WM_QUERYENDSESSION / console control.

#include <functional>
#include <string_view>

namespace quillory::platform {

// From now on each of the three signals runs `handler` with the signal's name ("SIGTERM", ...)
// on the default main context (the main loop of the desktop program), once per delivery.
// False when the sources could not be added.
bool deliver_termination_signals_on_main_loop(std::function<void(std::string_view signal_name)> handler);

}  // namespace quillory::platform
