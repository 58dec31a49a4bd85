#include "asset_transactions/asset_turn_state.h"

#include <iostream>

namespace quillory::asset_transactions {
namespace {

bool is_word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

bool is_word(std::string_view text, std::size_t min, std::size_t max) {
  if (text.size() < min || text.size() > max || !(text.front() >= 'a' && text.front() <= 'z')) return false;
  for (char c : text) {
    if (!is_word_char(c)) return false;
  }
  return true;
}

}  // namespace

GenerationDiscardContext take_generation_discard_context(const LocalAssetTurnContext& context) {
  GenerationDiscardContext copy;
  copy.server_url = context.server_url;
  copy.boundary_token = runtime::SecretBytes(context.boundary_token.view());
  if (context.renewed_boundary_token) {
    copy.renewed_boundary_token.emplace(context.renewed_boundary_token->view());
  }
  return copy;
}

common::Result<void> finish_local_asset_turn(LocalAssetTurnContext& context) {
  if (context.finished) return {};
  context.finished = true;
  context.boundary_token.wipe();
  if (context.renewed_boundary_token) context.renewed_boundary_token->wipe();
  return {};
}

bool is_generation_discard_reason(std::string_view reason) {
  const auto colon = reason.find(':');
  if (colon == std::string_view::npos) return is_word(reason, 3, 97);
  return is_word(reason.substr(0, colon), 3, 97) && is_word(reason.substr(colon + 1), 1, 64);
}

void discard_unlanded_generation(const GenerationDiscardContext& context, std::string_view reason,
                                 const std::filesystem::path& db_path) {
  (void)context;
  (void)db_path;
  if (!is_generation_discard_reason(reason)) {
    std::cerr << "local_asset_generation_discard_reason_invalid\n";
    return;
  }
  std::cerr << ("local_asset_generation_discard_not_built:" + std::string(reason) + "\n");
}

}  // namespace quillory::asset_transactions
