#pragma once
// Automatic chat titles. A chat created as "New chat" first gets a short title drawn from the
// user's first message, then a generated one; a user rename freezes the title for good. The
// settings row "chat-title-source-v1:<chat id>" records which step set the title.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "local_state/connection.h"

namespace quillory::local_state {

inline constexpr std::string_view kNewChatTitle = "New chat";
inline constexpr std::size_t kGeneratedChatTitleMaxChars = 100;
inline constexpr std::size_t kFirstMessageTitleMaxChars = 60;

// Yes while the chat still carries "New chat" with no title source and holds at most
// `max_user_messages` user messages; "chat_not_found" for a missing chat.
[[nodiscard]] common::Result<bool> first_message_title_pending(LocalStateConnection& connection,
                                                               std::string_view chat_id,
                                                               std::int64_t max_user_messages);
// Stores the title unchanged while the chat carries "New chat" with no title source; gives
// whether it did (no for a missing chat).
[[nodiscard]] common::Result<bool> apply_first_message_title(LocalStateConnection& connection,
                                                             std::string_view chat_id,
                                                             std::string_view title);
// Stores the trimmed title over "New chat" (no source) or over a first-message title; gives
// whether it did. "automatic_chat_title_invalid" for a title that is empty, over 100
// characters, holds a line break or is "New chat" / "New session"; "chat_not_found".
[[nodiscard]] common::Result<bool> apply_generated_chat_title(LocalStateConnection& connection,
                                                              std::string_view chat_id,
                                                              std::string_view title);

// A short title from the first line of the message that is not blank: its words joined by
// single spaces, at most 60 characters, then "…" when the line goes on. None for a message of
// blank lines and for the titles "New chat" and "New session".
[[nodiscard]] std::optional<std::string> draw_first_message_title(std::string_view message);

}  // namespace quillory::local_state
