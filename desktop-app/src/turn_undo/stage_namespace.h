#pragma once
// The gate between a chat's stage project identity and the stage capability bindings of its
// game folder: a hard error for the chat commands and the application snapshot, a yes or no for
// the turn body.

#include <optional>
#include <string>

#include "common/result.h"
#include "path_policy/project_file_services.h"
#include "path_policy/project_root.h"

namespace quillory::turn_undo {

// Nothing when the folder agrees with the chat, else "stage_reconciliation_required:" and each
// disagreement as kind:path, joined by ",". A folder whose bindings cannot be listed fails with
// the listing's error.
[[nodiscard]] common::Result<void> check_stage_namespace(const path_policy::ProjectRoot& root,
                                                         const std::optional<std::string>& stage_project_identity,
                                                         const path_policy::StageRecordServices& services);

// Whether the folder disagrees with the chat; a folder whose bindings cannot be listed counts
// as disagreeing, since nothing says it agrees.
[[nodiscard]] bool stage_namespace_has_problems(const path_policy::ProjectRoot& root,
                                                const std::optional<std::string>& stage_project_identity,
                                                const path_policy::StageRecordServices& services);

}  // namespace quillory::turn_undo
