#pragma once
// Folders and files beneath a held root that belong to the program alone: made owner-only, and
// proven again (same object, same place, still owner-only) before what they hold is trusted.

#include <string_view>

#include "common/result.h"
#include "path_policy/identity.h"
#include "path_policy/project_root.h"

namespace quillory::path_policy {

// Opens (create false) an existing private folder at `relative_path` beneath the root, or
// creates (create true) a new one with any missing parents, all owner-only 0700, and proves it
// a plain folder on the root's volume, owned by the process's user and owner-only. The result
// is a root of its own whose path is the root's path with the relative names appended.
// Errors: the split and parent-walk texts unchanged; "project_rooted_private_directory_open_failed:"
// + system text (open mode); "project_rooted_mkdir_exclusive_failed:" + system text (create mode,
// an existing leaf gives the "exists" text); "project_rooted_private_directory_identity_invalid";
// "project_rooted_private_directory_identity_failed:" + inner text; the volume check's text;
// "project_rooted_private_directory_sync_failed:" + inner text. A folder made here that then
// fails is removed again; a failed removal appends ":directory_cleanup=...:parent_sync=...".
// Owned text passes through the same view.
[[nodiscard]] common::Result<ProjectRoot> project_rooted_ensure_private_directory(
    const ProjectRoot& root, std::string_view relative_path, bool create);

// The open-only form.
[[nodiscard]] common::Result<ProjectRoot> project_rooted_ensure_private_directory(
    const ProjectRoot& root, std::string_view relative_path);

// Proves that a held private folder is still the same folder, still reachable under its held
// path (names compared exactly, with case) and still owner-only. A change gives
// "project_private_directory_authority_changed"; a check that cannot run gives its own text.
// Changes and closes nothing.
[[nodiscard]] common::Result<void> check_private_directory_authority(const ProjectRoot& directory);

// Proves that an open file is still the `expected` file, has exactly one name and is still
// owner-only 0600, and gives its handle facts. A change gives "project_private_file_authority_changed";
// a check that cannot run gives its own text. Changes and closes nothing.
[[nodiscard]] common::Result<HandleIdentity> check_private_file_authority(
    int handle, const FilesystemIdentity& expected);

}  // namespace quillory::path_policy
