#pragma once
// The one entry of the desktop program.

namespace quillory::lib {

// Runs a helper mode, or the application: ignores SIGPIPE, tries the helper modes in order
// (the first that claims the process answers its exit code), otherwise points standard error
// at the log, runs the application and answers 0 when it has ended.
int desktop_main();

}  // namespace quillory::lib
