#include "project_stage/unbuilt_scaffold.h"

namespace quillory::project_stage {

common::Result<std::optional<UnbuiltScaffold>> check_unbuilt_scaffold(const path_policy::ProjectRoot&) {
  return common::fail(std::string(kUnbuiltScaffoldCheckNotBuilt));
}

}  // namespace quillory::project_stage
