#pragma once
// The words the rest of the program uses for a turn's AI back end: the provider a model key
// names, the provider kind a turn ran on (remembered per chat), the label and effort kept on
// the operation's row, and the asset tool scope the turn request carries.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "director/turn_service_context.h"

namespace quillory::director {

// True for "or:" + vendor + "/" + model with a non-empty vendor and model and no White_Space
// anywhere in the key.
[[nodiscard]] bool parse_openrouter_model_key(std::string_view key);

enum class ModelKeyProviderKind : std::uint8_t { none, openrouter, openai, anthropic, deepseek };

struct ModelKeyProvider {
  ModelKeyProviderKind kind = ModelKeyProviderKind::none;
  // The code when the provider's stored key cannot be read; empty for none.
  std::string_view unreadable_key_code;
};

[[nodiscard]] ModelKeyProvider classify_model_key(std::string_view key);

struct TurnProvider {
  std::string kind;  // "local", "openrouter", "openai", "anthropic", "deepseek", "claude-code", "chatgpt", "hosted"
  std::optional<std::string> model;
};

[[nodiscard]] TurnProvider turn_provider_kind(const TurnServiceContext& context,
                                              const std::optional<std::string>& account_model);

// The provider kind of the last turn run in each chat, kept for the process.
void remember_turn_provider(std::string_view chat_id, std::string_view kind);
[[nodiscard]] std::optional<std::string> remembered_turn_provider(std::string_view chat_id);
// Forgets every chat's provider; for tests.
void reset_turn_providers_for_tests();

struct TurnModelLabel {
  std::string label;
  std::optional<std::string> effort;
};

[[nodiscard]] TurnModelLabel turn_model_label(const TurnServiceContext& context,
                                              const std::optional<std::string>& account_model,
                                              const std::optional<std::string>& chatgpt_effort);

// The model file's stem without the numbering of a split model file ("-00001-of-00003").
[[nodiscard]] std::string local_model_label(const std::filesystem::path& path);

inline constexpr std::uint8_t kAssetToolScopeAll = 0;
inline constexpr std::uint8_t kAssetToolScopeApprovedCatalogOnly = 1;

inline constexpr std::string_view kAssetToolsVariable = "QUILLORY_DIRECTOR_ASSET_TOOLS";

// 0 ("all") or 1 ("approved_catalog_only"). The environment can only narrow the scope.
[[nodiscard]] std::uint8_t asset_tool_scope(const TurnServiceContext& context, std::uint8_t default_scope);
[[nodiscard]] std::uint8_t asset_tool_scope_from_environment(std::uint8_t default_scope);

}  // namespace quillory::director
