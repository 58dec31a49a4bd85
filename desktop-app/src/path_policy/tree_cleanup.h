#pragma once
// Emptying a held root: everything a bounded scan found beneath it is removed, files first and
// then folders deepest first, each only while it is still the very entry the scan saw, and a
// second scan proves that nothing is left. The root folder itself stays.

#include "common/result.h"
#include "path_policy/project_root.h"
#include "path_policy/tree_walk.h"

namespace quillory::path_policy {

// Errors, unchanged: those of the first scan (nothing is removed then), of
// project_rooted_remove_expecting_identity and project_rooted_remove_dir_expecting_identity
// (the first failing removal ends the clean-up; what was removed stays removed), of the
// proving scan (which fails on any entry it cannot open instead of leaving it out), and
// "project_rooted_cleanup_concurrent_growth" when the proving scan finds anything.
[[nodiscard]] common::Result<void> project_rooted_cleanup_tree(const ProjectRoot& root, const ScanLimits& limits);

// The same, consulting `stop` before the first scan, before every removal, before the proving
// scan and inside both scans; its text ends the clean-up.
[[nodiscard]] common::Result<void> project_rooted_cleanup_tree_stoppable(const ProjectRoot& root,
                                                                         const ScanLimits& limits,
                                                                         const StopCheck& stop);

}  // namespace quillory::path_policy
