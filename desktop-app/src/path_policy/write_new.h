#pragma once
// Two guarded operations on one file beneath a held root that touch nothing but that file:
// creating a file that must not exist yet, and flushing an existing file to disk.

#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"

namespace quillory::path_policy {

class ProjectRoot;

// Creates the file at `relative_path` (missing folders are made owner-only), owner-only 0600,
// writes all of `bytes`, flushes it, proves it is still the file created with one name, and
// flushes its folder. Gives the number of bytes written. Any failure after the create removes
// the file again. Errors have codes beginning "project_rooted_write_new_" (an existing name:
// "project_rooted_write_new_open_failed:" + the "exists" text), the check and walk texts, and
// "project_rooted_parent_sync_failed:" (the complete file is kept).
[[nodiscard]] common::Result<std::uint64_t> project_rooted_write_new(const ProjectRoot& root,
                                                                     std::string_view relative_path,
                                                                     std::span<const std::uint8_t> bytes);
[[nodiscard]] common::Result<std::uint64_t> project_rooted_write_new(const ProjectRoot& root,
                                                                     std::string_view relative_path,
                                                                     std::string_view bytes);

// Flushes the existing plain file at `relative_path`, proving before and after that it is the
// same file with one name, then flushes its folder. Nothing is created or deleted. Errors have
// codes beginning "project_rooted_sync_file_", and the split, walk and volume texts.
[[nodiscard]] common::Result<void> project_rooted_sync_file(const ProjectRoot& root, std::string_view relative_path);

}  // namespace quillory::path_policy
