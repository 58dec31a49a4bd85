#pragma once
// The director history clean-up: the conversation history marked for clean-up in the state
// database ("director-history-cleanup-pending-v1:" settings keys), and the account's variant,
// which may leave a failure for a later attempt.

#include <filesystem>

#include "common/result.h"

namespace quillory::director {

// Finishes every removal a clean-up marker says is pending, under the history lifecycle lock:
// with the all-chats marker "sessions" is moved aside and every marker deleted, else each chat's
// session folder in marker order, each marker deleted after its folder moved. Detached folders
// are removed (a deferral is no failure). Errors: "local_director_history_time_invalid", the
// support, lock and history root texts, "local_database_failed:",
// "local_director_history_pending_marker_invalid" (a marker that names no chat id; it stays),
// "local_director_history_detach_failed:". The reconcile of threads with session folders that
// follows is not built yet and says so on the error stream.
[[nodiscard]] common::Result<void> clean_director_history(const std::filesystem::path& state_database,
                                                          const std::filesystem::path& support_folder);

// Runs `clean_director_history`. A failure that can be recorded for a later attempt is written
// as "account_session_history_cleanup_left_for_later:" and succeeds; no failure can be recorded
// that way yet, so every failure is returned.
[[nodiscard]] common::Result<void> clean_account_history_or_defer(const std::filesystem::path& state_database,
                                                                  const std::filesystem::path& support_folder);

}  // namespace quillory::director
