#include "local_state/chat_model.h"

#include "coding_agents/identifiers.h"
#include "common/text.h"
#include "local_models/model_paths.h"
#include "local_state/detail/query.h"

namespace quillory::local_state {

namespace {

constexpr std::size_t kLocalModelPathMaxBytes = 1024;
constexpr std::size_t kProviderModelKeyMaxBytes = 200;

// Which efforts a key takes: none at all, only low/medium/high, or also an agent's own words.
enum class EffortRule { none, closed, open };

struct ModelKeyClass {
  std::optional<std::string> stored_key;  // none for "no model"
  EffortRule effort = EffortRule::none;
};

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool all_of(std::string_view text, bool (*ok)(char)) {
  for (char c : text) {
    if (!ok(c)) return false;
  }
  return true;
}

bool is_claude_code_model_char(char c) {
  return is_ascii_alnum(c) || c == '-' || c == '.' || c == '[' || c == ']' || c == '_';
}
bool is_openrouter_model_char(char c) {
  return is_ascii_alnum(c) || c == '.' || c == '_' || c == '/' || c == '-';
}
bool is_provider_model_char(char c) {
  return is_ascii_alnum(c) || c == '.' || c == '_' || c == ':' || c == '-';
}

// `prefix` followed by a non-empty model name of `ok` characters, the whole key at most 200 bytes.
bool is_named_model_key(std::string_view key, std::string_view prefix, bool (*ok)(char)) {
  if (!key.starts_with(prefix) || key.size() > kProviderModelKeyMaxBytes) return false;
  const std::string_view name = key.substr(prefix.size());
  return !name.empty() && all_of(name, ok);
}

std::optional<ModelKeyClass> classify_model_key(std::optional<std::string_view> raw_key) {
  const std::string_view key = raw_key ? common::trim_unicode_white_space(*raw_key) : std::string_view();
  if (key.empty() || key == "auto" || key == "director-1") return ModelKeyClass{};
  const auto stored = [&](EffortRule rule) { return ModelKeyClass{std::string(key), rule}; };
  if (key.size() == 10 && key.starts_with("director-") && key[9] >= '2' && key[9] <= '9') {
    return stored(EffortRule::none);
  }
  if (key == "plan:auto") return stored(EffortRule::none);
  if (key == "chatgpt") return stored(EffortRule::open);
  if (!std::holds_alternative<NotClaudeCode>(claude_code_model_of_key(key))) return stored(EffortRule::open);
  if (key.starts_with("local:")) {
    if (parse_local_model_key(key)) return stored(EffortRule::closed);
    return std::nullopt;
  }
  if (is_named_model_key(key, "or:", is_openrouter_model_char)) return stored(EffortRule::closed);
  if (key.starts_with("plan:") && is_named_model_key(key.substr(5), "or:", is_openrouter_model_char)) {
    return stored(EffortRule::closed);
  }
  for (std::string_view provider : {"openai:", "anthropic:", "deepseek:"}) {
    if (is_named_model_key(key, provider, is_provider_model_char)) return stored(EffortRule::closed);
  }
  return std::nullopt;
}

common::Result<std::optional<std::string>> decide_effort(const ModelKeyClass& key_class,
                                                         std::optional<std::string_view> raw_effort) {
  if (key_class.effort == EffortRule::none || !raw_effort) return std::optional<std::string>();
  const std::string_view effort = common::trim_unicode_white_space(*raw_effort);
  const bool standard = effort == "low" || effort == "medium" || effort == "high";
  const bool fits = standard || (key_class.effort == EffortRule::open &&
                                 coding_agents::is_short_lowercase_identifier(effort));
  if (!fits) return common::fail("chat_model_effort_invalid");
  return std::optional<std::string>(std::string(effort));
}

enum class ModelFamily { claude_code, chatgpt, other };

ModelFamily model_family(const std::optional<std::string>& key) {
  if (!key) return ModelFamily::other;
  if (key->starts_with("claude-code")) return ModelFamily::claude_code;
  if (*key == "chatgpt") return ModelFamily::chatgpt;
  return ModelFamily::other;
}

// A drive-less absolute path of this system: one leading "/" (a doubled one was refused
// before, with network and device forms).
bool is_absolute_model_path(std::string_view path) { return path.starts_with('/'); }

bool has_control_character(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    // U+0080 to U+009F are encoded as 0xC2 0x80 to 0xC2 0x9F.
    if (byte == 0xc2 && i + 1 < path.size()) {
      const auto next = static_cast<unsigned char>(path[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

bool ends_with_gguf(std::string_view path) {
  if (path.size() < 5) return false;
  std::string tail(path.substr(path.size() - 5));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".gguf";
}

common::Result<ChatRow> read_back(LocalStateConnection& connection, std::string_view chat_id,
                                  std::string_view missing_code) {
  auto chat = get_chat(connection, chat_id);
  if (!chat) return std::unexpected(std::move(chat.error()));
  if (!*chat) return common::fail(std::string(missing_code));
  return std::move(**chat);
}

}  // namespace

std::optional<std::string_view> parse_local_model_key(std::string_view key) {
  if (!key.starts_with("local:")) return std::nullopt;
  const std::string_view path = key.substr(6);
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return std::nullopt;
  if (path.size() > kLocalModelPathMaxBytes || !common::is_valid_utf8(path) || has_control_character(path)) {
    return std::nullopt;
  }
  if (path.empty()) return std::nullopt;
  if (ends_with_gguf(path)) {
    if (is_absolute_model_path(path)) return path;
    return std::nullopt;
  }
  if (local_models::is_model_blob_path(path) && is_absolute_model_path(path)) return path;
  return std::nullopt;
}

ClaudeCodeModel claude_code_model_of_key(std::string_view model_key) {
  if (model_key == "claude-code") return ClaudeCodeDefaultModel{};
  constexpr std::string_view prefix = "claude-code:";
  if (model_key.starts_with(prefix) && model_key.size() >= 13 && model_key.size() <= 140 &&
      all_of(model_key.substr(prefix.size()), is_claude_code_model_char)) {
    return ClaudeCodeNamedModel{std::string(model_key.substr(prefix.size()))};
  }
  return NotClaudeCode{};
}

common::Result<ChatRow> update_chat_model(LocalStateConnection& connection, std::string_view chat_id,
                                          std::optional<std::string_view> model_key,
                                          std::optional<std::string_view> reasoning_effort) {
  const std::optional<ModelKeyClass> key_class = classify_model_key(model_key);
  if (!key_class) return common::fail("chat_model_key_invalid");
  auto effort = decide_effort(*key_class, reasoning_effort);
  if (!effort) return std::unexpected(std::move(effort.error()));

  bool clear_mode = false;
  {
    auto statement = detail::prepare_bound(
        connection, "SELECT model_key, permission_mode FROM chats WHERE id=?1", chat_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto row = (*statement)->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (*row) {
      const std::optional<std::string> current_key = (*statement)->column_optional_text(0);
      const std::optional<std::string> current_mode = (*statement)->column_optional_text(1);
      // Full permission was granted to one agent family; it does not carry over to another.
      clear_mode = current_mode == "full" && model_family(current_key) != model_family(key_class->stored_key);
    }
  }

  auto updated =
      detail::execute(connection,
                      "UPDATE chats SET model_key=?1, reasoning_effort=?2, "
                      "permission_mode=CASE WHEN ?4 THEN NULL ELSE permission_mode END WHERE id=?3",
                      key_class->stored_key, *effort, chat_id, clear_mode ? 1 : 0);
  if (!updated) return std::unexpected(std::move(updated.error()));
  return read_back(connection, chat_id, "chat_model_chat_not_found");
}

common::Result<ChatRow> update_chat_permission_mode(LocalStateConnection& connection,
                                                    std::string_view chat_id,
                                                    std::optional<std::string_view> mode) {
  const std::string_view trimmed = mode ? common::trim_unicode_white_space(*mode) : std::string_view();
  std::optional<std::string_view> stored;
  if (!trimmed.empty()) {
    if (trimmed != "ask" && trimmed != "edits" && trimmed != "plan" && trimmed != "full") {
      return common::fail("chat_permission_mode_invalid");
    }
    stored = trimmed;
  }
  auto updated =
      detail::execute(connection, "UPDATE chats SET permission_mode=?1 WHERE id=?2", stored, chat_id);
  if (!updated) return std::unexpected(std::move(updated.error()));
  return read_back(connection, chat_id, "chat_permission_mode_chat_not_found");
}

}  // namespace quillory::local_state
