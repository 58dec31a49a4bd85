#include "turn_undo/stage_namespace.h"

#include "path_policy/stage_reconcile.h"

namespace quillory::turn_undo {

common::Result<void> check_stage_namespace(const path_policy::ProjectRoot& root,
                                           const std::optional<std::string>& stage_project_identity,
                                           const path_policy::StageRecordServices& services) {
  auto problems = path_policy::stage_namespace_conflicts(root, stage_project_identity, services);
  if (!problems) return std::unexpected(problems.error());
  if (problems->empty()) return common::ok();
  std::string joined;
  for (const path_policy::StageConflict& problem : *problems) {
    if (!joined.empty()) joined.push_back(',');
    joined.append(problem.kind).append(":").append(problem.path);
  }
  return common::fail("stage_reconciliation_required", joined);
}

bool stage_namespace_has_problems(const path_policy::ProjectRoot& root,
                                  const std::optional<std::string>& stage_project_identity,
                                  const path_policy::StageRecordServices& services) {
  auto problems = path_policy::stage_namespace_conflicts(root, stage_project_identity, services);
  return !problems || !problems->empty();
}

}  // namespace quillory::turn_undo
