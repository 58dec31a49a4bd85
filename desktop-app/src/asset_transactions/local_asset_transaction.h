#pragma once
// A local asset transaction: one publication of a turn's acquired asset put into the game.
// Only the call's shape is built here: the transaction itself answers that it is not built.

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "asset_transactions/asset_turn_state.h"
#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::asset_transactions {

struct LocalAssetTransactionRequest {
  const std::filesystem::path& engine_path;
  const std::filesystem::path& state_db_path;
  const path_policy::ProjectRoot& game_root;
  LocalAssetTurnContext& authority;  // the caller holds its lock
  std::string_view publication_id;
  const std::filesystem::path& transactions_folder;
  const std::filesystem::path& locks_folder;
};

// The transaction's JSON result, or its error text. This build answers
// "local_asset_transaction_not_built" (and says so once per process on standard error).
[[nodiscard]] common::Result<nlohmann::json> run_local_asset_transaction(const LocalAssetTransactionRequest& request);

}  // namespace quillory::asset_transactions
