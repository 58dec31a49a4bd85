#pragma once
// Director operations: one row per message turn or tool operation of a chat, its states and
// every transition between them, and the settlements that end a turn.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "local_state/connection.h"
#include "local_state/messages.h"

namespace quillory::local_state {

// Stored as "pending", "cancelling", "cancelled", "completed"; cancelled and completed are final.
enum class DirectorOperationState { pending, cancelling, cancelled, completed };

[[nodiscard]] std::string_view director_operation_state_text(DirectorOperationState state);
// Exact lower-case texts only; anything else gives "director_operation_state_invalid".
[[nodiscard]] common::Result<DirectorOperationState> parse_director_operation_state(std::string_view text);

// Stored as "build", "ask", "video"; NULL and empty read as build.
enum class DirectorTurnKind { build, ask, video };

[[nodiscard]] std::string_view director_turn_kind_text(DirectorTurnKind kind);
// NULL, blank or "build" (trimmed) gives build, "ask" ask, "video" video; anything else
// "director_turn_kind_invalid".
[[nodiscard]] common::Result<DirectorTurnKind> parse_director_turn_kind(
    const std::optional<std::string_view>& text);

// An operation row's chat, state text and user message id.
struct DirectorOperationHead {
  std::string chat_id;
  std::string state;
  std::optional<std::string> user_message_id;
};
// "SELECT chat_id,state,user_message_id ... WHERE operation_id=?1"; none for no row.
[[nodiscard]] SqlResult<std::optional<DirectorOperationHead>> director_operation_head(
    LocalStateConnection& connection, std::string_view operation_id);

// Starts a message turn: the user message and its operation appear together or not at all.
// Gives the state before the start (pending for a new operation; cancelling or cancelled when a
// cancel request created the operation first).
[[nodiscard]] common::Result<DirectorOperationState> record_director_turn_start(
    LocalStateConnection& connection, std::string_view chat_id, std::string_view operation_id,
    std::string_view message, const std::vector<StagedAttachment>& attachments, DirectorTurnKind kind);

// The chat of the oldest of three or more other chats running build turns on this chat's
// project folder; none below three.
[[nodiscard]] common::Result<std::optional<std::string>> busy_project_build_chat(
    LocalStateConnection& connection, std::string_view chat_id);

// Another chat with a live build turn on this chat's game folder, or none.
[[nodiscard]] common::Result<std::optional<std::string>> find_other_building_chat(
    LocalStateConnection& connection, std::string_view chat_id);

// Claims a tool operation id for the chat (a pending operation without user message).
[[nodiscard]] common::Result<void> claim_director_tool_operation(LocalStateConnection& connection,
                                                                 std::string_view chat_id,
                                                                 std::string_view operation_id);

// Moves a pending operation to cancelling with its "Turn cancelled." notice (creating the
// operation when its turn start has not been recorded yet); gives the state afterwards.
[[nodiscard]] common::Result<DirectorOperationState> request_director_operation_cancel(
    LocalStateConnection& connection, std::string_view chat_id, std::string_view operation_id);

// cancelling -> cancelled; otherwise gives the unchanged state ("director_operation_missing"
// when no row has the id).
[[nodiscard]] common::Result<DirectorOperationState> finish_director_operation_cancel(
    LocalStateConnection& connection, std::string_view chat_id, std::string_view operation_id);

// pending or cancelling -> completed without a terminal message (how tool operations end).
[[nodiscard]] common::Result<void> complete_director_operation(LocalStateConnection& connection,
                                                               std::string_view chat_id,
                                                               std::string_view operation_id);

// The operation's state, none when no row has the id.
[[nodiscard]] common::Result<std::optional<DirectorOperationState>> read_director_operation_state(
    LocalStateConnection& connection, std::string_view chat_id, std::string_view operation_id);

[[nodiscard]] common::Result<void> record_operation_ran_on(LocalStateConnection& connection,
                                                           std::string_view operation_id,
                                                           std::string_view ran_on,
                                                           std::optional<std::string_view> ran_effort);

// Ends a pending turn in failure: one system message with the failure sentence, and the
// operation completed with it and the whole failure code, in one write transaction. False when
// there was nothing to settle (no row, or not pending).
[[nodiscard]] common::Result<bool> settle_director_operation_failure(
    LocalStateConnection& connection, std::string_view chat_id, std::string_view operation_id,
    std::string_view failure_code, bool check_message_length, std::size_t trimmed_message_bytes);

// Start-up: cancels and finishes every pending or cancelling operation; gives how many.
[[nodiscard]] common::Result<std::int64_t> cancel_unsettled_director_operations(
    LocalStateConnection& connection);

// Start-up: rewrites the terminal system messages of failed operations whose wording has
// changed since they were written; gives how many changed. This build keeps no record of
// which failure codes were reworded: nothing is changed, the line
// "refresh_terminal_failure_messages_not_built" says so on standard error, and the answer is 0.
[[nodiscard]] common::Result<std::int64_t> refresh_terminal_failure_messages(LocalStateConnection& connection);

// Records the asset reference set of a pending message turn once: true when recorded now,
// false when the same set was recorded before.
[[nodiscard]] common::Result<bool> record_operation_asset_references(
    LocalStateConnection& connection, std::string_view chat_id, std::string_view operation_id,
    const std::vector<MessageAssetReference>& references);

}  // namespace quillory::local_state
