#pragma once
// The project compatibility scan: how far the program can work with a game project made
// elsewhere, as a standing and the findings behind it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::native {

struct CompatibilityFinding {
  std::string code;      // e.g. "stage.metadata_absent"
  std::string severity;  // "supported", "advisory", "inspect_only" or "blocking"
};

struct ProjectCompatibilityScan {
  std::string standing;  // "stage", "native" or "inspect"
  std::vector<CompatibilityFinding> findings;
};

inline constexpr std::string_view kCompatibilityScanNotBuilt = "scan_project_compatibility_not_built";

// Scans `project`, asking `should_stop` between steps. This build has no scanner yet: every
// call answers "scan_project_compatibility_not_built", never a report.
[[nodiscard]] common::Result<ProjectCompatibilityScan> scan_project_compatibility(
    const path_policy::ProjectRoot& project, const std::function<bool()>& should_stop);

}  // namespace quillory::native
