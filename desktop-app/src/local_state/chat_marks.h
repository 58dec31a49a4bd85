#pragma once
// Marks kept beside a chat row, each going with its chat: pins and archives (with the time they
// were set) and the ask turn mode. Archive marks also decide which chat a game folder opens in.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "local_state/chats.h"
#include "local_state/connection.h"

namespace quillory::local_state {

// Pinning keeps the first pin time; pinning a missing chat writes nothing; neither is an error.
[[nodiscard]] common::Result<void> write_chat_pin(LocalStateConnection& connection, std::string_view chat_id,
                                                  bool pinned);
// Chat id to pin time, in chat id order.
[[nodiscard]] common::Result<std::map<std::string, std::string>> list_chat_pins(
    LocalStateConnection& connection);
[[nodiscard]] common::Result<void> write_chat_archive(LocalStateConnection& connection,
                                                      std::string_view chat_id, bool archived);
// Chat id to archive time, in chat id order.
[[nodiscard]] common::Result<std::map<std::string, std::string>> list_chat_archives(
    LocalStateConnection& connection);
// Ask mode on or off; a chat without the mark runs build turns.
[[nodiscard]] common::Result<void> write_chat_turn_mode(LocalStateConnection& connection,
                                                        std::string_view chat_id, bool ask);
[[nodiscard]] common::Result<std::vector<std::string>> list_ask_mode_chats(LocalStateConnection& connection);

// Archives, in one statement, every other unarchived chat with exactly this title and folder
// path whose project identity is NULL or the given one (only NULL when none is given) and that
// has no turn pending or cancelling; gives the number archived.
[[nodiscard]] common::Result<std::int64_t> archive_same_title_chats(
    LocalStateConnection& connection, std::string_view title, std::string_view folder_path,
    std::optional<std::string_view> project_identity, std::string_view keep_chat_id);

// The chat a game folder opens in: the newest chat of the folder (by folder path key) without
// an archive mark, else its newest archived chat, else none.
[[nodiscard]] common::Result<std::optional<ChatRow>> list_chats_with_archives(
    LocalStateConnection& connection, std::string_view folder_path);

}  // namespace quillory::local_state
