#pragma once
// Whether a game is 2D or 3D, as its main scene decides.

#include <string>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::project_stage {

// "2d" or "3d". Reading the main scene is not built yet: every game answers
// "project_world_kind_not_built", which callers treat as undecided.
[[nodiscard]] common::Result<std::string> detect_project_world_kind(const path_policy::ProjectRoot& game_root);

}  // namespace quillory::project_stage
