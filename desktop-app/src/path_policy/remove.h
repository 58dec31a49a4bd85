#pragma once
// Removing one file or one empty folder beneath a held root. The entry is opened by name beneath
// its held parent, proven to be the expected kind (and, in the guarded forms, the very entry the
// caller saw), deleted only while its name still leads to the opened entry, and its folder is
// flushed before success is reported. A missing entry is no failure; a missing parent is.
// A name reserved for devices elsewhere is refused ("project_path_windows_component_invalid"),
// never reported as removed.

#include <string_view>

#include "common/result.h"
#include "path_policy/identity.h"

namespace quillory::path_policy {

class ProjectRoot;

// Removes the plain file at `relative_path`. Errors: the split and parent-walk texts,
// "project_rooted_remove_failed:" + detail, "project_path_not_plain_file" (a folder or link),
// the volume check's text, the read-only sentence, "project_rooted_remove_sync_failed:" + detail.
[[nodiscard]] common::Result<void> project_rooted_remove(const ProjectRoot& root, std::string_view relative_path);

// As project_rooted_remove, but only while the file is still `expected`; another entry of that
// name (file or folder) fails with "project_rooted_remove_identity_changed" and is left alone.
// The open failure is "project_rooted_remove_identity_failed:" + detail.
[[nodiscard]] common::Result<void> project_rooted_remove_expecting_identity(const ProjectRoot& root,
                                                                          std::string_view relative_path,
                                                                          const FilesystemIdentity& expected);

// Removes the empty plain folder at `relative_path`. Errors: the split and parent-walk texts,
// "project_rooted_remove_dir_failed:" + detail (a folder with entries among them),
// "project_path_not_plain_directory", the volume check's text, "project_rooted_remove_dir_sync_failed:" + detail.
[[nodiscard]] common::Result<void> project_rooted_remove_dir(const ProjectRoot& root, std::string_view relative_path);

// As project_rooted_remove_dir, but only while the folder is still `expected`; otherwise
// "project_rooted_remove_dir_identity_changed". The open failure is
// "project_rooted_remove_dir_identity_failed:" + detail.
[[nodiscard]] common::Result<void> project_rooted_remove_dir_expecting_identity(
    const ProjectRoot& root, std::string_view relative_path, const FilesystemIdentity& expected);

}  // namespace quillory::path_policy
