#pragma once
// How much of the director's model context a chat uses: the turn body records it in a small
// JSON file per chat under the support folder, and the interface command chat_context_usage
// reads it back for the chat's current director thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::dispatch {
struct CommandCall;
class Dispatcher;
}  // namespace quillory::dispatch

namespace quillory::director {

inline constexpr std::string_view kChatContextFolder = "chat-context";

struct ContextUsage {
  std::uint64_t used_tokens = 0;
  std::optional<std::uint64_t> window_tokens;
};

// support + "chat-context" + chat id + ".json" for an id of 1 to 128 ASCII letters, digits, "-"
// and "_"; nothing for any other id.
[[nodiscard]] std::optional<std::filesystem::path> chat_context_file_path(const std::filesystem::path& support,
                                                                          std::string_view chat_id);

// Writes {"threadId","usedTokens","windowTokens"} for the chat, through a dot-named temporary
// renamed over the file, so that a reader never meets a half-written record. Never fails to the
// caller: an invalid id writes nothing, a failure is one stderr line "chat_context_usage_unkept:"
// + the system text.
void write_chat_context_usage(const std::filesystem::path& support, std::string_view chat_id,
                              std::string_view thread_id, const ContextUsage& usage);

// The command's body: {"usedTokens","windowTokens"} copied from the chat's file, or null (an
// invalid id, no readable file, or a file of another thread). Errors: the database's open and
// read texts, "chat_context_chat_missing", "chat_context_usage_unreadable:" + the JSON reader's
// message.
[[nodiscard]] common::Result<nlohmann::json> chat_context_usage(const std::filesystem::path& db_path,
                                                                const std::filesystem::path& support,
                                                                std::string_view chat_id);

// What the director's commands ask of the program around them: the call's managed state
// database path and support folder, or the text the call is answered with.
struct DirectorCommandHooks {
  std::function<common::Result<std::filesystem::path>(const dispatch::CommandCall& call)> database_path;
  std::function<common::Result<std::filesystem::path>(const dispatch::CommandCall& call)> support_folder;
};

// Registers chat_context_usage (argument chatId), run on the blocking pool.
void register_context_usage_command(dispatch::Dispatcher& dispatcher, DirectorCommandHooks hooks);

}  // namespace quillory::director
