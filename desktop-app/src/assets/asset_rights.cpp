#include "assets/asset_rights.h"

namespace quillory::assets {

common::Result<bool> asset_transactions_root(const std::filesystem::path&, const local_state::ChatRow&) {
  return common::fail("asset_transactions_root_not_built");
}

common::Result<std::optional<LocalAssetBinding>> bind_local_asset_project(const path_policy::ProjectRoot&,
                                                                          const std::optional<std::string>&) {
  return common::fail("bind_local_asset_project_not_built");
}

common::Result<RightsReview> review_bound_asset_rights(local_state::LocalStateConnection&,
                                                       const path_policy::ProjectRoot&, const LocalAssetBinding&) {
  return common::fail("review_bound_asset_rights_not_built");
}

common::Result<RightsReview> review_copied_asset_references(const path_policy::ProjectRoot&) {
  return common::fail("review_copied_asset_references_not_built");
}

}  // namespace quillory::assets
