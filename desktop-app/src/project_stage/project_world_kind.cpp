#include "project_stage/project_world_kind.h"

namespace quillory::project_stage {

common::Result<std::string> detect_project_world_kind(const path_policy::ProjectRoot& /*game_root*/) {
  return std::unexpected(common::ErrorText("project_world_kind_not_built"));
}

}  // namespace quillory::project_stage
