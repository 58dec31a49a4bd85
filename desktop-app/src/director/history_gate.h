#pragma once
// The history gate: the director's conversation history (session files and chat rows) is not
// cleaned up or deleted while a turn uses it, and no turn starts in a chat being deleted.
// Chats with a turn or a deletion in flight are registered in the lifecycle's
// `history_chats`; a party that needs the whole history to itself holds
// `exclusive_history_maintenance`. The history lock is never held with the lifecycle lock.
//
// History recovery: a lifecycle closed with `history_recovery_pending` reopens only after a
// recovery drained it and cleaned the account's history.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/classified_error.h"
#include "common/result.h"
#include "director/deletion_reports.h"
#include "director/director_lifecycle.h"

namespace quillory::director {

// 1 to 160 bytes, each an ASCII letter, digit, "-", "." or "_"; not ".", and holding no "..".
[[nodiscard]] bool history_chat_id_valid(std::string_view chat_id);

// The turn's way in, after admission: registers the chat, or refuses with
// "local_director_history_chat_invalid", "local_director_history_maintenance_timeout" (30 s),
// "local_director_chat_turn_in_progress", the clean-up's own error or
// "local_director_history_gate_invalid". The first turn in runs the director history clean-up
// with the whole history to itself.
[[nodiscard]] common::Result<void> enter_turn_history_gate(DirectorLifecycle& lifecycle, std::string_view chat_id,
                                                           const std::filesystem::path& state_database,
                                                           const std::filesystem::path& support_folder);

// The turn's way out: removes the chat ("local_director_history_gate_invalid" when it is no
// longer there). The last turn out runs the clean-up again when the lifecycle's children are
// settled; its failure (with the system class of a failed detach, so that a busy folder can be
// left for later) is returned for the turn to fold in or write down.
[[nodiscard]] common::ClassifiedResult<void> leave_turn_history_gate(DirectorLifecycle& lifecycle,
                                                                     std::string_view chat_id,
                                                                     const std::filesystem::path& state_database,
                                                                     const std::filesystem::path& support_folder);

// Runs `deletion` once the chats may be deleted, telling it whether it has the whole history to
// itself: while turns run in other chats the given chats are registered, and the deletion waits
// until none of them has a child; with nothing running it holds exclusive maintenance. Refuses
// with "local_director_history_maintenance_timeout" when that is not reached in 30 seconds.
[[nodiscard]] common::Result<void> run_with_history_gate(DirectorLifecycle& lifecycle,
                                                         const std::vector<std::string>& chat_ids,
                                                         const std::function<void(bool exclusive)>& deletion);

// The chat and project deletions: `deletion(exclusive)` gives the deletion's report (or error).
template <class Deletion>
auto delete_with_history_gate(DirectorLifecycle& lifecycle, const std::vector<std::string>& chat_ids,
                              Deletion&& deletion) -> std::invoke_result_t<Deletion&, bool> {
  std::optional<std::invoke_result_t<Deletion&, bool>> report;
  auto gated = run_with_history_gate(lifecycle, chat_ids, [&](bool exclusive) { report.emplace(deletion(exclusive)); });
  if (!gated) return std::unexpected(std::move(gated.error()));
  return std::move(*report);
}

// The chat deletion of the interface behind the gate, cleaning the history with the director's
// own clean-up when it holds the history to itself.
[[nodiscard]] common::Result<LocalChatDeleteReport> delete_chats_with_history_gate(DirectorLifecycle& lifecycle,
                                                                                  const std::vector<std::string>& chat_ids,
                                                                                  const LocalChatDeleteRequest& request);
// The same for a game's deletion (its folder goes to the trash).
[[nodiscard]] common::Result<ProjectDeleteReport> delete_project_with_history_gate(DirectorLifecycle& lifecycle,
                                                                                  const std::vector<std::string>& chat_ids,
                                                                                  const ProjectDeleteRequest& request);

// True when no registered child runs for the chat.
[[nodiscard]] bool chat_has_no_director_child(DirectorLifecycle& lifecycle, std::string_view chat_id);

// Under the lifecycle lock: the lifecycle is closed and idle in `epoch`; permits the reopen and
// clears the pending recovery. Otherwise "local_director_history_recovery_owner_stale".
[[nodiscard]] common::Result<void> check_history_recovery_owner(DirectorLifecycle& lifecycle, std::uint64_t epoch);
// The same with the lifecycle lock already held.
[[nodiscard]] common::Result<void> finish_history_recovery(LifecycleState& state, std::uint64_t epoch);

// Drains the lifecycle and cleans the account's history when a recovery is pending, then
// finishes the recovery if nothing moved meanwhile.
[[nodiscard]] common::Result<void> run_pending_history_recovery(DirectorLifecycle& lifecycle,
                                                                const std::filesystem::path& state_database,
                                                                const std::filesystem::path& support_folder);

[[nodiscard]] bool lifecycle_is_replacing(DirectorLifecycle& lifecycle);

}  // namespace quillory::director
