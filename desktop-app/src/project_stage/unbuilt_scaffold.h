#pragma once
// Whether a game folder is still the unbuilt project the app laid down, untouched.

#include <optional>
#include <string_view>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "project_stage/operation_rollback.h"

namespace quillory::project_stage {

inline constexpr std::string_view kUnbuiltScaffoldCheckNotBuilt = "check_unbuilt_scaffold_not_built";
inline constexpr std::string_view kCreateUnbuiltProjectNotBuilt = "create_unbuilt_project_not_built";

// The scaffold record when nothing beyond the app's scaffold exists, none when more does or
// there is no scaffold record. This build has no scaffold reader yet: every call answers
// "check_unbuilt_scaffold_not_built", never a record or none.
[[nodiscard]] common::Result<std::optional<UnbuiltScaffold>> check_unbuilt_scaffold(
    const path_policy::ProjectRoot& root);

// Lays an unbuilt project down in the empty held folder. This build has no scaffold writer
// yet: every call answers "create_unbuilt_project_not_built" and writes nothing.
[[nodiscard]] common::Result<void> create_unbuilt_project(const path_policy::ProjectRoot& root,
                                                          std::string_view project_name, std::string_view world_kind);

// True when both records name the same project and world kind.
[[nodiscard]] bool unbuilt_project_record_equal(const UnbuiltScaffold& a, const UnbuiltScaffold& b);

}  // namespace quillory::project_stage
