#pragma once
// Whether a game folder is still the unbuilt project the app laid down, untouched.

#include <optional>
#include <string_view>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "project_stage/operation_rollback.h"

namespace quillory::project_stage {

inline constexpr std::string_view kUnbuiltScaffoldCheckNotBuilt = "check_unbuilt_scaffold_not_built";

// The scaffold record when nothing beyond the app's scaffold exists, none when more does or
// there is no scaffold record. This build has no scaffold reader yet: every call answers
// "check_unbuilt_scaffold_not_built", never a record or none.
[[nodiscard]] common::Result<std::optional<UnbuiltScaffold>> check_unbuilt_scaffold(
    const path_policy::ProjectRoot& root);

}  // namespace quillory::project_stage
