#pragma once
// Bringing an existing entry beneath a held root to a second path that must not exist yet:
// publishing gives a finished file a second name, renaming moves a file or folder. Both work
// on the entry's open descriptor, never replace anything at the destination, prove with the
// entry's identity that what reached the destination is what was opened, and flush both
// folders. Neither undoes the move when a later check fails: the new name stays.

#include <string_view>

#include "common/classified_error.h"
#include "common/result.h"

namespace quillory::path_policy {

class ProjectRoot;

// Gives the plain single-named file at `source_path` the second name `destination_path`
// (missing destination folders are made owner-only); afterwards both names reach the file and
// it has exactly two names. The source name stays. Errors: the split, walk and volume texts,
// "project_rooted_publish_source_open_failed:" + system text,
// "project_rooted_publish_source_identity_invalid" (not a plain file, or already two names),
// "project_rooted_publish_source_identity_failed:", the link's errors,
// "project_rooted_publish_identity_failed:", "project_rooted_publish_identity_changed",
// "project_rooted_parent_sync_failed:".
[[nodiscard]] common::Result<void> project_rooted_publish(const ProjectRoot& root, std::string_view source_path,
                                                          std::string_view destination_path);

// Links the open file `source` as `name` beneath the folder `destination_parent`, never
// replacing. Errors: "project_path_windows_component_invalid" (also for a reserved device
// name), "project_rooted_publish_target_invalid", exactly
// "project_rooted_publish_new_destination_exists" when the name is taken (a dangling link
// included), "project_rooted_publish_new_failed:" + system text.
[[nodiscard]] common::Result<void> publish_new_by_handle(int source, int destination_parent, std::string_view name);

// Moves the file or folder at `source_path` to `destination_path` (missing destination folders
// are made owner-only) without replacing anything, waiting out a source that is briefly busy,
// and proves the moved entry kept its identity. Errors: the split, walk and check texts,
// "project_rooted_rename_new_failed:" + text (the source open, or the rename: an existing
// destination gives the "exists" text and the entry keeps its old name),
// "project_rooted_rename_new_identity_changed", "project_rooted_parent_sync_failed:". A failure
// of the source open or the rename carries the system class, for callers that wait out a busy
// entry themselves.
[[nodiscard]] common::ClassifiedResult<void> project_rooted_rename_new(const ProjectRoot& root, std::string_view source_path,
                                                             std::string_view destination_path);

}  // namespace quillory::path_policy
