#include "director/turn_provider.h"

#include <map>
#include <mutex>

#include "asset_transactions/creator_keys.h"
#include "common/path_text.h"
#include "common/text.h"
#include "local_models/model_paths.h"
#include "platform/process.h"

namespace quillory::director {

namespace {

bool has_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto sequence = common::utf8_sequence_at(text, at);
    if (sequence.valid && common::is_unicode_white_space(sequence.value)) return true;
    at += sequence.length;
  }
  return false;
}

bool is_model_part_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

// The prefix followed by 1 to 128 bytes of the model-part set.
bool is_prefixed_model_key(std::string_view key, std::string_view prefix) {
  if (!key.starts_with(prefix)) return false;
  const auto model = key.substr(prefix.size());
  if (model.empty() || model.size() > 128) return false;
  for (char c : model) {
    if (!is_model_part_char(c)) return false;
  }
  return true;
}

std::string local_model_name(const std::filesystem::path& path) {
  if (auto name = local_models::ollama_model_for_path(path.string())) return *name;
  return local_model_label(path);
}

constexpr std::string_view kSeparator = " \xC2\xB7 ";

std::mutex providers_mutex;
std::map<std::string, std::string, std::less<>>& providers() {
  static std::map<std::string, std::string, std::less<>> map;
  return map;
}

}  // namespace

bool parse_openrouter_model_key(std::string_view key) {
  if (!key.starts_with("or:") || has_white_space(key)) return false;
  const auto rest = key.substr(3);
  const auto slash = rest.find('/');
  return slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size();
}

ModelKeyProvider classify_model_key(std::string_view key) {
  if (parse_openrouter_model_key(key)) {
    return {ModelKeyProviderKind::openrouter, "local_director_openrouter_key_unreadable"};
  }
  if (key.size() < 7) return {};
  if (is_prefixed_model_key(key, "openai:")) {
    return {ModelKeyProviderKind::openai, "local_director_openai_key_unreadable"};
  }
  if (is_prefixed_model_key(key, "anthropic:")) {
    return {ModelKeyProviderKind::anthropic, "local_director_anthropic_key_unreadable"};
  }
  if (is_prefixed_model_key(key, "deepseek:")) {
    return {ModelKeyProviderKind::deepseek, "local_director_deepseek_key_unreadable"};
  }
  return {};
}

TurnProvider turn_provider_kind(const TurnServiceContext& context, const std::optional<std::string>& account_model) {
  if (context.local_model) return {"local", local_model_name(context.local_model->file_path)};
  if (context.model_key) {
    std::string kind = "openrouter";
    switch (classify_model_key(context.model_key->key).kind) {
      case ModelKeyProviderKind::openai: kind = "openai"; break;
      case ModelKeyProviderKind::anthropic: kind = "anthropic"; break;
      case ModelKeyProviderKind::deepseek: kind = "deepseek"; break;
      case ModelKeyProviderKind::openrouter:
      case ModelKeyProviderKind::none: break;
    }
    return {kind, context.model_key->key};
  }
  if (context.claude_code) return {"claude-code", context.claude_code->model_key};
  if (context.library_boundary_granted) return {"chatgpt", account_model};
  return {"hosted", std::nullopt};
}

void remember_turn_provider(std::string_view chat_id, std::string_view kind) {
  std::lock_guard guard(providers_mutex);
  providers().insert_or_assign(std::string(chat_id), std::string(kind));
}

std::optional<std::string> remembered_turn_provider(std::string_view chat_id) {
  std::lock_guard guard(providers_mutex);
  const auto found = providers().find(chat_id);
  if (found == providers().end()) return std::nullopt;
  return found->second;
}

void reset_turn_providers_for_tests() {
  std::lock_guard guard(providers_mutex);
  providers().clear();
}

TurnModelLabel turn_model_label(const TurnServiceContext& context, const std::optional<std::string>& account_model,
                                const std::optional<std::string>& chatgpt_effort) {
  if (context.claude_code) {
    std::string label = "Claude Code";
    if (context.claude_code->model_label) label.append(kSeparator).append(*context.claude_code->model_label);
    return {label, context.claude_code->effort};
  }
  if (context.local_model) return {local_model_name(context.local_model->file_path), context.local_model->effort};
  if (context.model_key) {
    const std::string_view key = context.model_key->key;
    const auto colon = key.find(':');
    return {std::string(colon == std::string_view::npos ? key : key.substr(colon + 1)), context.model_key->effort};
  }
  if (context.library_boundary_granted) {
    std::string label = "ChatGPT";
    if (account_model) label.append(kSeparator).append(*account_model);
    return {label, chatgpt_effort};
  }
  return {"Auto", std::nullopt};
}

std::string local_model_label(const std::filesystem::path& path) {
  const auto file_name = path.filename();
  if (file_name.empty() || file_name == "." || file_name == "..") return {};
  std::string stem = common::lossy_utf8_text(path.stem().native());
  constexpr std::size_t kSplitLength = 15;  // "-00001-of-00003"
  if (stem.size() > kSplitLength) {
    const std::string_view tail = std::string_view(stem).substr(stem.size() - kSplitLength);
    auto digits = [&](std::size_t from) {
      for (std::size_t i = from; i < from + 5; ++i) {
        if (tail[i] < '0' || tail[i] > '9') return false;
      }
      return true;
    };
    if (tail[0] == '-' && digits(1) && tail.substr(6, 4) == "-of-" && digits(10)) stem.resize(stem.size() - kSplitLength);
  }
  return stem;
}

std::uint8_t asset_tool_scope(const TurnServiceContext& context, std::uint8_t default_scope) {
  if (!context.hosted) {
    if (asset_transactions::creator_key_file_name(context.creator_credentials).empty()) {
      return kAssetToolScopeApprovedCatalogOnly;
    }
    if (context.library_boundary_granted) return kAssetToolScopeAll;
  }
  return asset_tool_scope_from_environment(default_scope);
}

std::uint8_t asset_tool_scope_from_environment(std::uint8_t default_scope) {
  const auto value = platform::environment_value(kAssetToolsVariable);
  if (value && common::trim_unicode_white_space(*value) == "approved-catalog-only") {
    return kAssetToolScopeApprovedCatalogOnly;
  }
  return default_scope;
}

}  // namespace quillory::director
