#pragma once
// The project compatibility scan: how far the program can work with a game project made
// elsewhere, as a standing and the findings behind it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "dispatch/answer_records.h"
#include "path_policy/project_root.h"

namespace quillory::native {

using CompatibilityFinding = dispatch::CompatibilityFinding;

// The scan's report as the interface receives it, and what the report does not show.
struct ProjectCompatibilityScan {
  dispatch::ProjectCompatibilityScan report;
  // Whether the project's .quillory folder held leftovers of the program while the scan ran.
  bool holds_app_leftovers = false;
};

inline constexpr std::string_view kCompatibilityScanNotBuilt = "scan_project_compatibility_not_built";

// Scans `project`, asking `should_stop` between steps. This build has no scanner yet: every
// call answers "scan_project_compatibility_not_built", never a report.
[[nodiscard]] common::Result<ProjectCompatibilityScan> scan_project_compatibility(
    const path_policy::ProjectRoot& project, const std::function<bool()>& should_stop);

}  // namespace quillory::native
