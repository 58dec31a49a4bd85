#include "path_policy/tree_cleanup.h"

#include <algorithm>
#include <vector>

#include "path_policy/removal_order.h"
#include "path_policy/remove.h"
#include "path_policy/scan.h"

namespace quillory::path_policy {

using common::Result;

Result<void> project_rooted_cleanup_tree(const ProjectRoot& root, const ScanLimits& limits) {
  return project_rooted_cleanup_tree_stoppable(root, limits, [] { return common::ok(); });
}

Result<void> project_rooted_cleanup_tree_stoppable(const ProjectRoot& root, const ScanLimits& limits,
                                                   const StopCheck& given) {
  static const StopCheck go_on = [] { return common::ok(); };
  const StopCheck& stop = given ? given : go_on;
  if (auto checked = stop(); !checked) return checked;
  auto scan = project_rooted_scan(root, limits, /*tolerate_links=*/false, nullptr, stop);
  if (!scan) return std::unexpected(scan.error());

  std::vector<const ScannedEntry*> folders;
  for (const auto& entry : scan->entries) {
    if (entry.is_directory) {
      folders.push_back(&entry);
      continue;
    }
    if (auto checked = stop(); !checked) return checked;
    auto removed = project_rooted_remove_expecting_identity(root, entry.relative_path, entry.identity);
    if (!removed) return removed;
  }

  // Deepest first; folders at one depth keep scan order, in which each follows its contents.
  std::stable_sort(folders.begin(), folders.end(), [](const ScannedEntry* a, const ScannedEntry* b) {
    return relative_path_component_count(a->relative_path) > relative_path_component_count(b->relative_path);
  });
  for (const ScannedEntry* folder : folders) {
    if (auto checked = stop(); !checked) return checked;
    auto removed = project_rooted_remove_dir_expecting_identity(root, folder->relative_path, folder->identity);
    if (!removed) return removed;
  }

  if (auto checked = stop(); !checked) return checked;
  // The proof must not pass over what it cannot open: an entry left out here would be an
  // entry left behind while the clean-up reports an empty folder.
  auto proof = project_rooted_scan_strict(root, limits, stop);
  if (!proof) return std::unexpected(proof.error());
  if (!proof->entries.empty()) return common::fail("project_rooted_cleanup_concurrent_growth");
  return common::ok();
}

}  // namespace quillory::path_policy
