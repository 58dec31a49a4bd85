#pragma once
// What a turn was set up to run on: the user's local model, a model of their own API key,
// Claude Code, the connected ChatGPT account (a library boundary grant with none of the
// others) or the account service's hosted model, with the creator credentials the grant left.

#include <filesystem>
#include <optional>
#include <string>

#include "asset_transactions/creator_keys.h"

namespace quillory::director {

struct LocalModelChoice {
  std::filesystem::path file_path;
  std::optional<std::string> effort;
};

struct ModelKeyChoice {
  std::string key;
  std::optional<std::string> effort;
};

struct ClaudeCodeChoice {
  std::optional<std::string> model_key;
  std::optional<std::string> model_label;
  std::optional<std::string> effort;
};

struct TurnServiceContext {
  std::optional<LocalModelChoice> local_model;
  std::optional<ModelKeyChoice> model_key;
  std::optional<ClaudeCodeChoice> claude_code;
  bool library_boundary_granted = false;  // built for the user's own provider with a grant
  bool hosted = false;                    // built for the account service's hosted model
  asset_transactions::CreatorCredentials creator_credentials;
};

}  // namespace quillory::director
