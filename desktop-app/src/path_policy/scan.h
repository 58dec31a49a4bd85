#pragma once
// Bounded scans of everything beneath a held root: every plain file and folder with its
// identity and relative path, within caller-given entry, byte and depth limits, never
// following a link out of the tree, never leaving the root's volume, and refusing anything
// that is not a plain file or folder. A scan always covers the whole root; to scan a
// sub-folder, open it as a root of its own.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "path_policy/tree_walk.h"

namespace quillory::path_policy {

// Count, bytes and the oldest and newest change of a scan.
struct ScanSummary {
  std::uint64_t entry_count = 0;
  std::uint64_t total_file_bytes = 0;
  std::int64_t oldest_modified = 0;
  std::int64_t newest_modified = 0;
};

struct VisitedListing {
  std::vector<ListedEntry> entries;
  std::vector<std::string> passed_links;
};

struct ProjectContentListing {
  std::vector<ListedEntry> entries;
  std::vector<std::string> unreadable;
  std::vector<std::string> passed_links;
};

// The scan every form below calls. The times start at the root folder's own last change;
// "project_rooted_scan_metadata_failed:" + system text when it cannot be read. The stop check
// is consulted first, inside the walk (see walk_project_tree) and once more at the end.
[[nodiscard]] common::Result<ProjectScan> project_rooted_scan(const ProjectRoot& root, const ScanLimits& limits,
                                                              bool tolerate_links, ScanVisitor* visitor,
                                                              const StopCheck& stop);

// Links refused, no visitor.
[[nodiscard]] common::Result<std::vector<ListedEntry>> project_rooted_list_entries(const ProjectRoot& root,
                                                                                   const ScanLimits& limits);
[[nodiscard]] common::Result<std::vector<ListedEntry>> project_rooted_list_entries_stoppable(const ProjectRoot& root,
                                                                                             const ScanLimits& limits,
                                                                                             const StopCheck& stop);

// No limits except the walk's depth cap; links are passed over (and not reported).
[[nodiscard]] common::Result<std::vector<ListedEntry>> project_rooted_scan_unlimited(const ProjectRoot& root);

// Links refused, no visitor.
[[nodiscard]] common::Result<ScanSummary> project_rooted_scan_summary(const ProjectRoot& root,
                                                                      const ScanLimits& limits);

// Links passed over and reported; folders for which `prune` answers true are skipped.
[[nodiscard]] common::Result<VisitedListing> project_rooted_scan_with_visitor(
    const ProjectRoot& root, const ScanLimits& limits, std::function<bool(std::string_view)> prune,
    const StopCheck& stop);

// Whether the tree holds any plain file (or a spot that cannot be looked into); stops at the first.
[[nodiscard]] common::Result<bool> project_rooted_holds_any_file(const ProjectRoot& root, const StopCheck& stop);

// The project's own content: hidden folders (other than ".quillory" at the top) and nested
// engine projects are skipped, unreadable spots recorded, links passed over.
[[nodiscard]] common::Result<ProjectContentListing> project_rooted_list_project_content(const ProjectRoot& root,
                                                                                        const StopCheck& stop);

// The clean-up scan of local asset turns: the caller's entry limit, 1 GiB, depth 128, links
// refused, the work budget as stop check; passed_links is left empty.
[[nodiscard]] common::Result<ProjectScan> project_rooted_scan_with_budget(const ProjectRoot& root,
                                                                          std::uint64_t max_entries,
                                                                          const StopCheck& budget);

// As project_rooted_scan with links refused and no visitor, but an entry that vanished, stays
// locked or cannot be opened fails the scan ("project_rooted_scan_open_entry_failed:" + system
// text) instead of being left out: for proving that nothing is left beneath the root.
[[nodiscard]] common::Result<ProjectScan> project_rooted_scan_strict(const ProjectRoot& root, const ScanLimits& limits,
                                                                     const StopCheck& stop);

// The entries without their identities, in scan order.
[[nodiscard]] std::vector<ListedEntry> listed_entries_of(const std::vector<ScannedEntry>& entries);

}  // namespace quillory::path_policy
