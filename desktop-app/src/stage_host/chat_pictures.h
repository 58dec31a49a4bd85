#pragma once
// The pictures the app's own tools took for a chat (a screenshot of the game, of the editor),
// queued until the turn shows the finished step that took them. A picture that nobody took
// within two minutes belongs to a step that is long gone and is dropped.

#include <chrono>
#include <optional>
#include <string_view>

#include "turn_records/chat_content.h"

namespace quillory::stage_host {

inline constexpr std::chrono::seconds kChatPictureLifetime{120};

// Queues a picture of `tool` (the app tool's own short name) for the chat.
void queue_chat_picture(std::string_view chat_id, std::string_view tool, turn_records::ToolPicture picture);

// Drops the pictures queued two minutes or more ago, then removes and returns the oldest
// picture of the chat whose tool is `tool_name`, or the tool part of a name of the form
// "mcp__<server>__<tool>".
[[nodiscard]] std::optional<turn_records::ToolPicture> take_chat_picture(std::string_view chat_id,
                                                                         std::string_view tool_name);

// Tests only: empties the queue.
void reset_chat_pictures_for_tests();

}  // namespace quillory::stage_host
