#pragma once
// Whether another process holds a lock file that an installer keeps while it works.

#include <filesystem>
#include <string_view>

namespace quillory::lib {

// True when `name` exists in `folder` and its exclusive lock is held elsewhere. Opens an
// existing file only (never creates it); any failure to look counts as not held.
bool lock_file_held_elsewhere(const std::filesystem::path& folder, std::string_view name);

}  // namespace quillory::lib
