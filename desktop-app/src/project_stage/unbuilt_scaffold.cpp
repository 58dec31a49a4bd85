#include "project_stage/unbuilt_scaffold.h"

namespace quillory::project_stage {

common::Result<std::optional<UnbuiltScaffold>> check_unbuilt_scaffold(const path_policy::ProjectRoot&) {
  return common::fail(std::string(kUnbuiltScaffoldCheckNotBuilt));
}

common::Result<void> create_unbuilt_project(const path_policy::ProjectRoot&, std::string_view, std::string_view) {
  return common::fail(std::string(kCreateUnbuiltProjectNotBuilt));
}

bool unbuilt_project_record_equal(const UnbuiltScaffold& a, const UnbuiltScaffold& b) {
  return a.project_name == b.project_name && a.world_kind == b.world_kind;
}

}  // namespace quillory::project_stage
