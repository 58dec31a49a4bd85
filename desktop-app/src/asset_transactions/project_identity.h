#pragma once
// The local asset identity of a game project, which the service's game activity reports name.

#include <string>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::asset_transactions {

// The identity stored in the project's ".quillory/assets/project-identity.json" ("qlp_local_asset_"
// + 64 hex digits, in a document of schema "quillory.local-asset-project-identity.v1").
// Making a new identity for a project that has none is not built in this program yet: such a
// project fails with "local_asset_project_identity_not_built". Errors: the read's text,
// "local_asset_project_identity_invalid".
[[nodiscard]] common::Result<std::string> ensure_local_asset_project_identity(const path_policy::ProjectRoot& root);

}  // namespace quillory::asset_transactions
