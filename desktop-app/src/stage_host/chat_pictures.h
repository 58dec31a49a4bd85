#pragma once
// The pictures the app's tools took for a chat (a screenshot of the game, of the editor),
// queued until the turn shows the finished step that took them, and the picture files behind
// them. A picture is a side effect: one that cannot be kept is skipped without a word and the
// tool's answer never changes.
//
// Files live in "chat-pictures-v1" of the support folder, named "<sha256>.png" or
// "<sha256>.jpg" by the digest of their bytes, so a picture shown twice is stored once. A
// picture is written as "<sha256>.<uuid>.partial" and renamed into place; at most 500 are kept.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "turn_records/chat_content.h"

namespace quillory::stage_host {

inline constexpr std::chrono::seconds kChatPictureLifetime{120};
inline constexpr std::size_t kChatPictureQueueLimit = 32;
inline constexpr std::size_t kChatPictureFileLimit = 500;
inline constexpr std::uint32_t kChatPictureMaxSide = 4096;
inline constexpr std::size_t kChatPictureMaxBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kChatPictureMaxBase64 = 22'369'624;  // base64 length of 16 MiB
inline constexpr std::string_view kChatPictureFolder = "chat-pictures-v1";

using ChatPictureRef = turn_records::ToolPicture;

// Queues a picture of `tool` for the chat; past 32 entries the oldest are dropped.
void queue_chat_picture(std::string_view chat_id, std::string_view tool, turn_records::ToolPicture picture);

// Drops the pictures queued two minutes or more ago, then removes and returns the oldest
// picture of the chat whose tool is `tool_name`, or the tool part of a name of the form
// "mcp__<server>__<tool>".
[[nodiscard]] std::optional<turn_records::ToolPicture> take_chat_picture(std::string_view chat_id,
                                                                         std::string_view tool_name);

// The oldest picture of the chat whose tool is `tool_name`, or whose tool ends `tool_name`
// after a part that begins "mcp__" and ends "__" (an MCP client's name of a server's tool).
[[nodiscard]] std::optional<ChatPictureRef> take_pending_chat_picture(std::string_view chat_id,
                                                                      std::string_view tool_name);

enum class PictureKind { png, jpeg, neither };
struct SniffedPicture {
  PictureKind kind = PictureKind::neither;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// PNG by its signature and IHDR header, JPEG by the codec's frame header read.
[[nodiscard]] SniffedPicture sniff_chat_picture(std::span<const std::uint8_t> bytes);

// Keeps the pictures of an engine result whose outcome is "ok": the `image` text of `result`
// and of each object member of it (by member name), when each is a PNG or JPEG of at most
// 4096 pixels a side.
void keep_engine_tool_pictures(const nlohmann::json& result, const std::filesystem::path& support_folder,
                               std::string_view chat_id);

// Above 500 pictures, removes the oldest by last write time (ties by name). Partial files
// are never counted or removed. Never fails.
void prune_chat_pictures(const std::filesystem::path& picture_folder);

// The stored picture as a data URL; none when no picture of that digest is stored. Errors:
// "chat_picture_name_invalid", "chat_picture_read:<system text>", "chat_picture_invalid".
[[nodiscard]] common::Result<std::optional<std::string>> read_chat_picture_file(
    const std::filesystem::path& picture_folder, std::string_view sha256);

// Tests only: empties the queue.
void reset_chat_pictures_for_tests();

}  // namespace quillory::stage_host
