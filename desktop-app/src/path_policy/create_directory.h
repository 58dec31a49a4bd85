#pragma once
// Making folders beneath a held root, one name at a time relative to a held folder, never by
// opening a composed path and never through a link. Two contracts: make sure a folder path
// exists (existing folders are accepted), or create one new folder that must not exist yet.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "path_policy/identity.h"
#include "platform/unique_fd.h"

namespace quillory::path_policy {

class ProjectRoot;

// The folder project_rooted_mkdir_exclusive made: its identity, the root's path with the
// relative names appended after '/', and its open descriptor (owned by the caller).
struct CreatedDirectory {
  FilesystemIdentity identity;
  std::string path;
  platform::UniqueFd handle;
};

// The folder project_rooted_mkdir_exclusive_private made; its descriptor is already closed.
struct CreatedPrivateDirectory {
  FilesystemIdentity identity;
  std::string path;
};

// Makes sure every folder of `relative_path` exists, creating missing ones with default
// permissions and flushing each into its parent. A folder that appears meanwhile is accepted;
// a vanished parent is waited for up to 12 seconds per name. The empty text makes nothing.
// Errors: "project_path_lexical_component_invalid", "project_path_windows_component_invalid"
// (before anything is made), "project_root_clone_failed:", "project_parent_open_failed:" +
// system text (a file or link on the way), the plain-folder and volume checks' texts,
// "project_rooted_create_dir_failed:" + system text + " after N ms",
// "project_rooted_create_dir_sync_failed:" + the flush's text. Folders made stay.
[[nodiscard]] common::Result<void> project_rooted_create_dir_all(const ProjectRoot& root,
                                                                std::string_view relative_path);

// Creates the one new folder `relative_path` (missing parents are made owner-only) with mode
// 0700 (owner only, checked) or 0755 (default permissions), proves it and flushes it and its
// parent. Errors: "project_rooted_directory_mode_invalid" (checked first), the split and walk
// texts, "project_rooted_lock_name_too_long", "project_rooted_mkdir_exclusive_failed:" + system
// text (an existing name gives the "exists" text), then the proving steps' texts,
// "project_rooted_created_directory_mode_invalid", "project_rooted_created_directory_sync_failed:",
// "project_rooted_parent_sync_failed:"; after a proving failure the folder is removed again
// and a failed removal appends ":directory_cleanup=...:parent_sync=...".
[[nodiscard]] common::Result<CreatedDirectory> project_rooted_mkdir_exclusive(const ProjectRoot& root,
                                                                            std::string_view relative_path,
                                                                            std::uint32_t mode);
// The owner-only (0700) form.
[[nodiscard]] common::Result<CreatedDirectory> project_rooted_mkdir_exclusive(const ProjectRoot& root,
                                                                            std::string_view relative_path);

// The owner-only form that closes the new folder's descriptor and gives its identity and path.
[[nodiscard]] common::Result<CreatedPrivateDirectory> project_rooted_mkdir_exclusive_private(
    const ProjectRoot& root, std::string_view relative_path);

}  // namespace quillory::path_policy
