#pragma once
// Keeping each chat's recorded agent thread and its session folder in agreement: the
// reconcile at the end of every clean-up pass, and the check of one chat's history before a
// turn resumes its thread. Whatever does not match, or a session the agent could not use any
// more, is reset through the chat purge (thread cleared, folder moved aside), announced when the
// user would notice the lost conversation.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/classified_error.h"
#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::director {

// "local_director_history_transient_scrub_failed:" + detail.
[[nodiscard]] std::string transient_scrub_failure_text(std::string_view detail);

// The scratch-folder scrub of a session's Codex home ("tmp", ".tmp", ".sandbox-bin") with the
// app-private clean-up of the asset transactions. The texts of scrub_codex_home_transients.
[[nodiscard]] common::Result<void> scrub_session_codex_home(const path_policy::ProjectRoot& session);

// Whether the agent can still use the held session folder as of `now` (Unix seconds): none when
// healthy, "expired" when its times are over 30 days old, never set or over 5 minutes ahead.
// Errors: "scan:" + the scan's text, "scrub:" + the session scrub's code (a missing Codex home
// or rollout folder of a Codex session, no non-empty rollout, a failed scrub of the agent's
// configuration leftovers).
[[nodiscard]] common::Result<std::optional<std::string>> check_codex_session_health(
    const path_policy::ProjectRoot& session, std::int64_t now);

// Opens the folder at `relative_path` beneath the history root, up to three times (250 ms after
// the first failure, 1 s after the second): the folder, none when it is missing, or the last
// open failure.
[[nodiscard]] common::Result<std::optional<path_policy::ProjectRoot>> open_chat_session_entry_with_retries(
    const path_policy::ProjectRoot& history_root, std::string_view relative_path);

// Why the chat's session must be reset, or none to keep it: "no_thread" for a chat without a
// thread; else up to three tries of the transient scrub and the health check, ended by the
// check's verdict; after three failed tries the last failure ("transients:" + detail, or the
// check's error text).
[[nodiscard]] std::optional<std::string> codex_session_reset_reason(const path_policy::ProjectRoot& session,
                                                                    bool has_thread, std::int64_t now);

// With the lifecycle lock held (the clean-up pass): every chat with a thread must have a
// healthy session folder beneath "sessions" and every session folder must belong to such a
// chat; the rest is purged. A "sessions" that cannot be opened or scanned, or holds anything but
// chat session folders, resets every chat. Errors: reading the chats, and the first purge
// failure (with its system class).
[[nodiscard]] common::ClassifiedResult<void> reconcile_codex_sessions(const std::filesystem::path& state_database,
                                                                      const path_policy::ProjectRoot* history_root,
                                                                      std::int64_t now);

// Before a turn resumes the chat's thread (and after the attempts): resets the chat's history
// when its thread and session folder disagree or the session is unusable, under the lifecycle
// lock. Errors: "local_director_history_time_invalid", "local_director_history_chat_invalid",
// the support, lock and history root texts, "local_director_history_cleanup_pending" (any
// clean-up marker), "chat_not_found", "local_database_failed:", the purge's texts.
[[nodiscard]] common::ClassifiedResult<void> check_chat_history_before_turn(
    const std::filesystem::path& state_database, const std::filesystem::path& support_folder,
    std::string_view chat_id);

}  // namespace quillory::director
