#pragma once
// The director's conversation history on disk: the folders the outside agents keep per chat
// beneath "codex-app-server-v1" in the support folder, the lock every history maintenance
// holds, and the two purges (one chat, every chat) that leave a clean-up marker in the state
// database until the folders are moved aside, so a crash half-way is finished later.

#include <filesystem>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/classified_error.h"
#include "common/result.h"
#include "director/coordinator_checks.h"
#include "path_policy/project_root.h"
#include "platform/unique_fd.h"

namespace quillory::director {

inline constexpr std::string_view codex_history_root_name = "codex-app-server-v1";
inline constexpr std::string_view history_sessions_folder_name = "sessions";
inline constexpr std::string_view history_lifecycle_lock_name = ".director-history-lifecycle.lock";

// The session folder name of a chat: trimmed, each run of other characters turned into one
// '-', '-' trimmed from both ends, "session" when nothing is left.
[[nodiscard]] std::string chat_session_folder_name(std::string_view chat_id);

// base/"sessions"/F/"claude-code"/"exit.json"; nothing is opened.
[[nodiscard]] std::filesystem::path claude_code_exit_record_path(const std::filesystem::path& base,
                                                                 std::string_view chat_id);

// Makes the chat's session folder, its Codex home and the home's "sqlite" and "log" folders
// beneath `base` (the history root; its parent must exist), each a private folder of this user,
// before the app server starts. The failure is "local_director_unavailable" in the phase
// "starting_app_server" (checkpoint 6) with the diagnostic
// "codex_app_server_storage_unsafe_after_codex_app_server_storage_assert_not_a_private_directory"
// (a link, a file, or a chat id whose folder name is not the id itself, which would share
// another chat's home or name a folder above it) or
// "codex_app_server_storage_unsafe_after_codex_app_server_storage_errno_<eperm|absent>_mkdir".
[[nodiscard]] std::expected<void, DirectorFailure> prepare_codex_session_storage(const std::filesystem::path& base,
                                                                                std::string_view chat_id);

// base/"director-account-v1"/"auth.json" when that path is a plain file (a link is not
// followed); none when it is missing, unreadable, a folder or a link.
[[nodiscard]] std::optional<std::filesystem::path> director_account_auth_file(const std::filesystem::path& base);

// The support folder as a held root. Error: "local_director_history_support_invalid".
[[nodiscard]] common::Result<path_policy::ProjectRoot> open_history_support_authority(
    std::string_view support_folder);

// The exclusive lock on ".director-history-lifecycle.lock" beneath the support folder (the file
// is created on first use and never deleted); held while the descriptor lives. A held lock is
// tried again every 100 ms until 10 s have passed on the clock. Errors:
// "local_director_history_lock_invalid:" + detail (a lock file that exists but is not a plain
// owner-only file), the lock open's own text when creating it failed,
// "local_director_history_lock_busy", "local_director_history_lock_failed".
[[nodiscard]] common::Result<platform::UniqueFd> acquire_history_lifecycle_lock(
    const path_policy::ProjectRoot& support);

// "codex-app-server-v1" beneath the support folder, or none when it is missing. Error:
// "local_director_history_root_invalid".
[[nodiscard]] common::Result<std::optional<path_policy::ProjectRoot>> open_codex_history_root(
    const path_policy::ProjectRoot& support);

// How far the removal of detached folders has got: the detached folders directly beneath the
// history root plus the entries inside each. `known` is false when a listing or scan failed.
struct DetachedHistoryCount {
  bool known = false;
  std::uint64_t count = 0;
};
[[nodiscard]] DetachedHistoryCount count_detached_history_entries(const path_policy::ProjectRoot& history_root);

// With the lifecycle lock held: deletes the folders that purges moved aside, in budgeted
// attempts, backing off (20 ms doubling to 500 ms) while no progress is made and giving up after
// 10 s without progress. Never fails: none when all are gone, else the deferral text
// "history_cleanup_deferred." + the removal's error, which is also written to standard error.
// Either way the outcome is stored for last_history_cleanup_deferral.
[[nodiscard]] std::optional<std::string> remove_detached_history_folders(const path_policy::ProjectRoot& history_root);

// The deferral text of the latest removal of detached folders in this process: empty when it
// finished, none when no removal ran yet.
[[nodiscard]] std::optional<std::string> last_history_cleanup_deferral();

// With the lifecycle lock held: marks the chat's history for clean-up and clears its thread id
// (one transaction; "chat_not_found" leaves no marker), moves "sessions/<chat id>" aside when a
// history root is given and removes what was moved aside (a deferral is no failure), then
// deletes the marker. The first failure is returned unchanged (with the system class of a
// failed detach) and leaves the marker for the next clean-up pass. The caller has checked the chat id
// (history_chat_id_valid).
[[nodiscard]] common::ClassifiedResult<void> purge_chat_history(const std::filesystem::path& state_database,
                                                                const path_policy::ProjectRoot* history_root,
                                                                std::string_view chat_id);

// How the all-chats marker of a purge of every chat is written: "all" always (a purge the user
// asked for), or "unreadable" only where no marker exists yet (a sessions folder that could
// not be read), so a requested purge is never downgraded.
enum class HistoryPurgeMarking { purge_requested, sessions_unreadable };

// With the lifecycle lock held: writes the all-chats marker and clears every thread id (one
// transaction), moves "sessions" aside and removes it when a history root is given, then deletes every
// clean-up marker. The first failure is returned unchanged.
[[nodiscard]] common::ClassifiedResult<void> purge_all_chat_histories(const std::filesystem::path& state_database,
                                                                      const path_policy::ProjectRoot* history_root,
                                                                      HistoryPurgeMarking marking);

// True when the failure came from an entry another program keeps busy (the busy class of the
// system error it carries); the words of the text are not consulted.
[[nodiscard]] bool is_transient_sharing_error(const common::ClassifiedError& error);

// True only for a detach failure ("local_director_history_detach_failed:") of a busy entry
// while no purge of all history was asked for: the history may then be finished later. A
// database that cannot be read answers false.
[[nodiscard]] bool can_defer_history_detach_failure(const std::filesystem::path& state_database,
                                                    const common::ClassifiedError& error);

// Writes "director_history_reset:<reason>" to standard error and records the product event
// "desktop.director_history_reset" with the reason; a failure to record it is ignored.
void report_director_history_reset(const std::filesystem::path& state_database, std::string_view reason);

// Purges every chat's history (account change, sign-out, reset) under the lifecycle lock,
// removing earlier detached folders first. The texts of the support folder, the lock, the
// history root and purge_all_chat_histories. A run of 500 ms or more is reported as
// "history_purge_slow" with its steps.
[[nodiscard]] common::Result<void> purge_director_history(const std::filesystem::path& state_database,
                                                          const std::filesystem::path& support_folder);

// True when no history is left at all: no thread id, no clean-up marker, no detached folder and
// nothing in "sessions". Takes no lock. A folder that cannot be looked at answers false; the
// database and the support folder's texts are returned.
[[nodiscard]] common::Result<bool> is_director_history_clear(const std::filesystem::path& state_database,
                                                             const std::filesystem::path& support_folder);

}  // namespace quillory::director
