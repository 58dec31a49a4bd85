#pragma once
// Read-only questions about director turns: which chats run a turn, on which folders, how the
// last turn of a chat ended, and what earlier turns left behind (tips and notes).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "local_state/connection.h"
#include "local_state/messages.h"

namespace quillory::local_state {

struct ActiveTurnForClose {
  std::string chat_title;
  std::string operation_id;
  bool build = false;  // turn kind absent or "build"
  friend bool operator==(const ActiveTurnForClose&, const ActiveTurnForClose&) = default;
};

// The chat's running message turn (at most one).
[[nodiscard]] common::Result<std::optional<std::string>> active_director_operation_of_chat(
    LocalStateConnection& connection, std::string_view chat_id);
[[nodiscard]] common::Result<std::vector<std::string>> chats_with_active_director_operations(
    LocalStateConnection& connection);
[[nodiscard]] common::Result<std::vector<std::string>> chats_with_active_build_turns(
    LocalStateConnection& connection);
// (chat id, folder path) of chats running a message turn.
[[nodiscard]] common::Result<std::vector<std::pair<std::string, std::string>>> active_turn_chat_folders(
    LocalStateConnection& connection);
// (chat id, operation id) of every running message turn.
[[nodiscard]] common::Result<std::vector<std::pair<std::string, std::string>>> list_active_director_turns(
    LocalStateConnection& connection);
// Running message turns, oldest first.
[[nodiscard]] common::Result<std::vector<ActiveTurnForClose>> list_active_turns_for_close(
    LocalStateConnection& connection);
// Chats whose latest message turn carries a failure code.
[[nodiscard]] common::Result<std::vector<ChatTurnFailure>> list_failed_last_turns(
    LocalStateConnection& connection);
// "stopped" or "failed" for the chat's latest message turn, none otherwise.
[[nodiscard]] common::Result<std::optional<std::string>> last_turn_outcome(LocalStateConnection& connection,
                                                                         std::string_view chat_id);
// Any other chat running a build turn on this chat's project folder.
[[nodiscard]] common::Result<std::optional<std::string>> find_operation_chat(LocalStateConnection& connection,
                                                                           std::string_view chat_id);
// Distinct trimmed headlines of the newest valid tips, at most `limit`.
[[nodiscard]] common::Result<std::vector<std::string>> recent_tip_headlines(LocalStateConnection& connection,
                                                                          std::size_t limit);
// Whether the chat's latest completed operation left a valid tip.
[[nodiscard]] common::Result<bool> last_completed_turn_has_tip(LocalStateConnection& connection,
                                                               std::string_view chat_id);
// Distinct trimmed titles of the newest valid notes of every chat on this chat's folder.
[[nodiscard]] common::Result<std::vector<std::string>> recent_project_note_titles(
    LocalStateConnection& connection, std::string_view chat_id, std::size_t limit);

}  // namespace quillory::local_state
