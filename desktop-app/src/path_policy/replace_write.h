#pragma once
// Writing a whole file beneath a held root. The new bytes go to a fresh temporary beside the
// target (".<leaf>.quillory-tmp-<uuid>"), are flushed, and the temporary is renamed over the
// target, which is then flushed with its folder: a reader sees the old file or the whole new
// one, never part of either. Missing parent folders are created owner-only on the way.

#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"
#include "path_policy/identity.h"
#include "path_policy/project_root.h"

namespace quillory::path_policy {

// Replaces (or creates) the file at `relative_path` with `bytes`. On any failure the target
// keeps its old content, except after "project_rooted_parent_sync_failed:", which is reported
// when the new content is already in place but its folder could not be flushed.
[[nodiscard]] common::Result<void> project_rooted_write(const ProjectRoot& root, std::string_view relative_path,
                                                        std::span<const std::uint8_t> bytes);
[[nodiscard]] common::Result<void> project_rooted_write(const ProjectRoot& root, std::string_view relative_path,
                                                        std::string_view bytes);

// The same write, but an existing target is never replaced ("project_rooted_replace_failed:"
// with the system's "exists" text).
[[nodiscard]] common::Result<void> project_rooted_write_no_replace(const ProjectRoot& root,
                                                                   std::string_view relative_path,
                                                                   std::span<const std::uint8_t> bytes);

// The same write, the file owner-only (mode 0600) from its creation on.
[[nodiscard]] common::Result<void> project_rooted_write_with_mode(const ProjectRoot& root,
                                                                  std::string_view relative_path,
                                                                  std::span<const std::uint8_t> bytes);

// True when a plain file with one name at `relative_path` holds exactly `bytes`; every failure
// answers false.
[[nodiscard]] bool project_rooted_content_equals(const ProjectRoot& root, std::string_view relative_path,
                                                 std::span<const std::uint8_t> bytes);

// Writes only when the content differs: true when it wrote, false when the bytes were in place.
[[nodiscard]] common::Result<bool> project_rooted_write_if_changed(const ProjectRoot& root,
                                                                   std::string_view relative_path,
                                                                   std::span<const std::uint8_t> bytes);

// Rewrites an existing single-named file in place, keeping its identity, when it still has the
// `expected` identity ("project_rooted_overwrite_identity_changed" otherwise, nothing written).
// NOT atomic: the file is truncated and then written, so a failure or a crash part-way leaves
// it empty or short. Readers of a file written this way must treat an empty or short file as
// damaged (a record that does not parse whole, or fails its own length or checksum).
[[nodiscard]] common::Result<void> project_rooted_overwrite(const ProjectRoot& root, std::string_view relative_path,
                                                            const FilesystemIdentity& expected,
                                                            std::span<const std::uint8_t> bytes);

}  // namespace quillory::path_policy
