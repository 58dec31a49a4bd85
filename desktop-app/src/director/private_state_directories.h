#pragma once
// Folders of the director's own state (account credentials, conversation histories, agent
// homes) that must belong to the signed-in user alone: a plain folder, not a link, owned by the
// user the program runs as, permission bits 0700 and no extended access list. They are worked
// on by plain absolute path, outside the guarded project access.

#include <filesystem>
#include <span>

#include "common/classified_error.h"

namespace quillory::director {

// Creates the folder (its parent must exist) or re-secures the existing one: bits 0700 and any
// extended access list removed. Errors carry their class: the system's error (a missing parent
// is not found), or "private-state path exists but is not a directory" (invalid input: a file
// or a link stands there).
[[nodiscard]] common::ClassifiedResult<void> ensure_private_state_dir(const std::filesystem::path& folder);

// For each folder in order: ensures it, then proves it a plain folder of this user, 0700, with
// no extended access list. The first failure ends the work: those of ensure_private_state_dir,
// "private-state directory is not owner-only" (access denied). An empty list succeeds.
[[nodiscard]] common::ClassifiedResult<void> ensure_private_state_directories(
    std::span<const std::filesystem::path> folders);

}  // namespace quillory::director
