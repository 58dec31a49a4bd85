#pragma once
// Whether the assets a game holds have settled rights: the game's local asset transaction
// folder, its binding for local asset work, and the two reviews of unresolved rights (of a
// bound project, and of the asset references copied into an unbound one).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "path_policy/project_root.h"

namespace quillory::assets {

// A game bound for local asset work under its project identity.
struct LocalAssetBinding {
  std::string project_identity;
};

// The number of asset references whose rights are unresolved; none when there is nothing to
// review.
using RightsReview = std::optional<std::uint64_t>;

// Whether the chat's local asset transaction folder exists. This build keeps no such folders
// yet: "asset_transactions_root_not_built".
[[nodiscard]] common::Result<bool> asset_transactions_root(const std::filesystem::path& db_path,
                                                           const local_state::ChatRow& chat);

// The binding for local asset work, or none. Not built yet: "bind_local_asset_project_not_built".
[[nodiscard]] common::Result<std::optional<LocalAssetBinding>> bind_local_asset_project(
    const path_policy::ProjectRoot& root, const std::optional<std::string>& project_identity);

// The rights review of a bound project. Not built yet: "review_bound_asset_rights_not_built".
[[nodiscard]] common::Result<RightsReview> review_bound_asset_rights(local_state::LocalStateConnection& connection,
                                                                     const path_policy::ProjectRoot& root,
                                                                     const LocalAssetBinding& binding);

// The rights review of the references copied into an unbound project. Not built yet:
// "review_copied_asset_references_not_built".
[[nodiscard]] common::Result<RightsReview> review_copied_asset_references(const path_policy::ProjectRoot& root);

}  // namespace quillory::assets
