#include "asset_transactions/local_asset_transaction.h"

#include <iostream>
#include <mutex>

namespace quillory::asset_transactions {

common::Result<nlohmann::json> run_local_asset_transaction(const LocalAssetTransactionRequest&) {
  static std::once_flag noted;
  std::call_once(noted, [] { std::cerr << "local_asset_transaction_not_built\n"; });
  return common::fail("local_asset_transaction_not_built");
}

}  // namespace quillory::asset_transactions
