#pragma once
// The director history clean-up: the conversation history marked for clean-up in the state
// database ("director-history-cleanup-pending-v1:" settings keys), and the account's variant,
// which may leave a failure for a later attempt.

#include <filesystem>

#include "common/classified_error.h"
#include "common/result.h"

namespace quillory::director {

// Finishes every removal a clean-up marker says is pending, under the history lifecycle lock:
// with the all-chats marker "sessions" is moved aside and every marker deleted, else each chat's
// session folder in marker order, each marker deleted after its folder moved. Detached folders
// are removed (a deferral is no failure). Errors: "local_director_history_time_invalid", the
// support, lock and history root texts, "local_database_failed:",
// "local_director_history_pending_marker_invalid" (a marker that names no chat id; it stays),
// "local_director_history_detach_failed:" (with the system class of the failed rename), and
// those of the reconcile of threads with session folders that ends the pass.
[[nodiscard]] common::ClassifiedResult<void> clean_director_history(const std::filesystem::path& state_database,
                                                                    const std::filesystem::path& support_folder);

// Runs `clean_director_history`. A failure that may be finished by a later pass (a detach of a
// busy entry while no purge of all history was asked for) is written as
// "account_session_history_cleanup_left_for_later:" and succeeds; any other is returned.
[[nodiscard]] common::Result<void> clean_account_history_or_defer(const std::filesystem::path& state_database,
                                                                  const std::filesystem::path& support_folder);

}  // namespace quillory::director
