#pragma once
// The program's top-level crash filter: a crash (a fatal signal on this platform) leaves
// `last-crash-v1.json` ({"atUnixMs", "code"}) in the crash record folder, which the next start
// reads when it explains how the previous session ended.

#include <filesystem>

namespace quillory::diagnostics {

// Installs the filter; a crash before it is armed records nothing.
void install_crash_exception_filter();

// Sends the filter's record to `folder` (the crash record folder).
void arm_crash_exception_filter(const std::filesystem::path& folder);

}  // namespace quillory::diagnostics
