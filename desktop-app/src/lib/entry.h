#pragma once
// The one entry of the desktop program.

namespace quillory::lib {

// Runs a helper mode, or the application: ignores SIGPIPE, tries the helper modes in order
// (the first that claims the process answers its exit code), otherwise claims the one-copy
// guard (0 when the start was handed to the running copy; 1 after telling the user when the
// running copy does not answer), points standard error at the log, runs the application and
// answers 0 when it has ended.
int desktop_main();

}  // namespace quillory::lib
