#pragma once
// Lock files beneath a held root: small owner-only files with one name, opened or created and
// proven before their descriptor is handed out, and the exclusive lock callers take on them.
// The lock lives as long as the descriptor stays open; closing it (or the process ending)
// releases the lock and leaves the file for the next holder.

#include <string_view>

#include "common/result.h"
#include "platform/unique_fd.h"

namespace quillory::path_policy {

class ProjectRoot;

// Opens the existing lock file at `relative_path` (`create` false), or creates it new with
// any missing parent (`create` true; an existing name fails with the "exists" text), and proves
// it is a plain file with one name on the root's volume, owned by this user with mode 0600.
// A created file is flushed with its folder. Errors: the split and walk texts,
// "project_rooted_lock_open_failed:" + system text, "project_rooted_lock_name_too_long",
// "project_rooted_lock_identity_invalid", the volume check's text,
// "project_rooted_lock_metadata_failed:", "project_rooted_lock_security_invalid" (a created
// file is then removed again, the outcome appended as ":created_lock_cleanup=...:parent_sync=..."),
// the security check's own texts, "project_rooted_lock_sync_failed:".
[[nodiscard]] common::Result<platform::UniqueFd> project_rooted_open_lock(const ProjectRoot& root,
                                                                         std::string_view relative_path,
                                                                         bool create);

// Takes the exclusive lock on the whole lock file `lock` (from project_rooted_open_lock for the
// same `relative_path`) without waiting: true when taken, false when another holder has it.
// A lock is only worth having on the file the name leads to, so after taking it the name is
// checked again: when it now leads elsewhere, nowhere, or to a file with another name too, the
// lock is dropped and the answer is "project_rooted_lock_identity_changed". Other errors:
// "project_rooted_lock_failed:" + system text, the split and walk texts.
[[nodiscard]] common::Result<bool> project_rooted_try_lock(const ProjectRoot& root, std::string_view relative_path,
                                                          int lock);

}  // namespace quillory::path_policy
