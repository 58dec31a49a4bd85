#pragma once
// What happens when the program panics: an exception that nothing caught, or a start that
// cannot go on. A panic on the main thread during the start is a start that failed: it is
// logged as a set-up failure, leaves the start-up diagnostic record and shows the start-failed
// note before the process ends. Any other panic leaves `last-panic-v1.json` for the next start.

#include <functional>
#include <string>
#include <string_view>

namespace quillory::diagnostics {

// Installs record_panic as the handler of uncaught exceptions. The calling thread is the main
// thread; `show_start_failed_note` shows the note and returns when the user closed it.
void install_panic_hook(std::string app_version, std::function<void()> show_start_failed_note);

// From here on, main-thread panics no longer count as a failed start.
void end_startup_phase();

// Records a panic with its message and source location ("file:line"). The caller ends the
// process afterwards.
void record_panic(std::string_view message, std::string_view location);

}  // namespace quillory::diagnostics
