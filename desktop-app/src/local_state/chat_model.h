#pragma once
// The model a chat's director turns run on, the reasoning effort asked of it and the turns'
// permission mode, with the grammar of model keys.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "local_state/chats.h"
#include "local_state/connection.h"

namespace quillory::local_state {

// Stores the trimmed model key (none for "", "auto" and "director-1") and the trimmed effort
// the key allows (none for keys that take no effort). Leaving the Claude Code or ChatGPT
// family clears a "full" permission mode. "chat_model_key_invalid",
// "chat_model_effort_invalid", "chat_model_chat_not_found".
[[nodiscard]] common::Result<ChatRow> update_chat_model(LocalStateConnection& connection,
                                                        std::string_view chat_id,
                                                        std::optional<std::string_view> model_key,
                                                        std::optional<std::string_view> reasoning_effort);
// "ask", "edits", "plan" or "full" after trimming; none or blank clears it.
// "chat_permission_mode_invalid", "chat_permission_mode_chat_not_found".
[[nodiscard]] common::Result<ChatRow> update_chat_permission_mode(LocalStateConnection& connection,
                                                                  std::string_view chat_id,
                                                                  std::optional<std::string_view> mode);

// The model file path of a "local:" key, exactly as written, when it names a ".gguf" file or a
// model store blob by an absolute path of this system; none otherwise.
[[nodiscard]] std::optional<std::string_view> parse_local_model_key(std::string_view key);

// What a chat's model key says about Claude Code.
struct NotClaudeCode {
  friend bool operator==(const NotClaudeCode&, const NotClaudeCode&) = default;
};
struct ClaudeCodeDefaultModel {
  friend bool operator==(const ClaudeCodeDefaultModel&, const ClaudeCodeDefaultModel&) = default;
};
struct ClaudeCodeNamedModel {
  std::string model;
  friend bool operator==(const ClaudeCodeNamedModel&, const ClaudeCodeNamedModel&) = default;
};
using ClaudeCodeModel = std::variant<NotClaudeCode, ClaudeCodeDefaultModel, ClaudeCodeNamedModel>;

// "claude-code" is Claude Code with its default model; "claude-code:" followed by 1 to 128
// ASCII letters, digits, "-", ".", "[", "]" or "_" names the model; every other key is not
// Claude Code.
[[nodiscard]] ClaudeCodeModel claude_code_model_of_key(std::string_view model_key);

}  // namespace quillory::local_state
