#pragma once
// A crash record written by the crashing thread itself: the Linux form of the program's
// unhandled-exception filter. On a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) the
// armed record file is replaced by {"atUnixMs":<time>,"code":"<signal name>"}, and the signal
// then ends the process as it would have without the handler.

#include <string_view>

namespace quillory::platform {

// Installs the handlers once per process; later calls do nothing.
void install_fatal_signal_record();

// Names the record file (at most 4,000 bytes of path); a crash before the first call writes
// nothing. The last call wins.
void arm_fatal_signal_record(std::string_view path);

}  // namespace quillory::platform
