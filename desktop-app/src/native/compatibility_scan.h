#pragma once
// The project compatibility scan: how far the program can work with a game project made
// elsewhere, as a standing and the findings behind it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::native {

struct CompatibilityFinding {
  std::string code;      // e.g. "stage.metadata_absent"
  std::string severity;  // "supported", "advisory", "inspect_only" or "blocking"
  std::string category;  // e.g. "stage", "engine"
};

struct ProjectCompatibilityScan {
  std::string overall;     // "supported" or a weaker word
  std::string capability;  // "stage", "native" or "inspect"
  bool empty_project = false;
  bool stage_managed = false;
  std::optional<std::string> project_identity;
  std::vector<CompatibilityFinding> findings;
  // Whether the project's .quillory folder held leftovers of the program while the scan ran;
  // the report does not show it.
  bool holds_app_leftovers = false;
};

inline constexpr std::string_view kCompatibilityScanNotBuilt = "scan_project_compatibility_not_built";

// Scans `project`, asking `should_stop` between steps. This build has no scanner yet: every
// call answers "scan_project_compatibility_not_built", never a report.
[[nodiscard]] common::Result<ProjectCompatibilityScan> scan_project_compatibility(
    const path_policy::ProjectRoot& project, const std::function<bool()>& should_stop);

}  // namespace quillory::native
