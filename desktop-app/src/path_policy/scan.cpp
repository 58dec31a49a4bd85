#include "path_policy/scan.h"

#include <utility>

#include "platform/file_facts.h"

namespace quillory::path_policy {

using common::Result;

namespace {

const StopCheck& always_go_on() {
  static const StopCheck check = [] { return common::ok(); };
  return check;
}

Result<ProjectScan> scan_with(const ProjectRoot& root, const WalkSettings& settings, const StopCheck& stop) {
  if (auto checked = stop(); !checked) return std::unexpected(checked.error());
  auto facts = platform::read_file_facts(root.handle());
  if (!facts) return common::fail("project_rooted_scan_metadata_failed", facts.error().text());
  ProjectScan scan;
  scan.oldest_modified = whole_seconds_of(facts->modified_ns);
  scan.newest_modified = scan.oldest_modified;
  WalkSettings walk = settings;
  walk.root_facts = *facts;
  if (auto walked = walk_project_tree(root.handle(), "", root, scan, walk, stop); !walked) {
    return std::unexpected(walked.error());
  }
  if (auto checked = stop(); !checked) return std::unexpected(checked.error());
  return scan;
}

}  // namespace

std::vector<ListedEntry> listed_entries_of(const std::vector<ScannedEntry>& entries) {
  std::vector<ListedEntry> listed;
  listed.reserve(entries.size());
  for (const auto& entry : entries) listed.push_back(ListedEntry{entry.relative_path, entry.is_directory});
  return listed;
}

Result<ProjectScan> project_rooted_scan(const ProjectRoot& root, const ScanLimits& limits, bool tolerate_links,
                                        ScanVisitor* visitor, const StopCheck& stop) {
  WalkSettings settings;
  settings.limits = limits;
  settings.tolerate_links = tolerate_links;
  settings.visitor = visitor;
  return scan_with(root, settings, stop ? stop : always_go_on());
}

Result<std::vector<ListedEntry>> project_rooted_list_entries(const ProjectRoot& root, const ScanLimits& limits) {
  return project_rooted_list_entries_stoppable(root, limits, always_go_on());
}

Result<std::vector<ListedEntry>> project_rooted_list_entries_stoppable(const ProjectRoot& root,
                                                                       const ScanLimits& limits,
                                                                       const StopCheck& stop) {
  auto scan = project_rooted_scan(root, limits, /*tolerate_links=*/false, nullptr, stop);
  if (!scan) return std::unexpected(scan.error());
  return listed_entries_of(scan->entries);
}

Result<std::vector<ListedEntry>> project_rooted_scan_unlimited(const ProjectRoot& root) {
  auto scan = project_rooted_scan(root, ScanLimits::unlimited(), /*tolerate_links=*/true, nullptr, always_go_on());
  if (!scan) return std::unexpected(scan.error());
  return listed_entries_of(scan->entries);
}

Result<ScanSummary> project_rooted_scan_summary(const ProjectRoot& root, const ScanLimits& limits) {
  auto scan = project_rooted_scan(root, limits, /*tolerate_links=*/false, nullptr, always_go_on());
  if (!scan) return std::unexpected(scan.error());
  return ScanSummary{scan->entry_count, scan->total_file_bytes, scan->oldest_modified, scan->newest_modified};
}

Result<VisitedListing> project_rooted_scan_with_visitor(const ProjectRoot& root, const ScanLimits& limits,
                                                        std::function<bool(std::string_view)> prune,
                                                        const StopCheck& stop) {
  ScanVisitor visitor = PruneFilter{std::move(prune)};
  auto scan = project_rooted_scan(root, limits, /*tolerate_links=*/true, &visitor, stop);
  if (!scan) return std::unexpected(scan.error());
  return VisitedListing{listed_entries_of(scan->entries), std::move(scan->passed_links)};
}

Result<bool> project_rooted_holds_any_file(const ProjectRoot& root, const StopCheck& stop) {
  ScanVisitor visitor = AnyFileProbe{};
  auto scan = project_rooted_scan(root, ScanLimits::unlimited(), /*tolerate_links=*/true, &visitor, stop);
  if (!scan) return std::unexpected(scan.error());
  return std::get<AnyFileProbe>(visitor).found;
}

Result<ProjectContentListing> project_rooted_list_project_content(const ProjectRoot& root, const StopCheck& stop) {
  ScanVisitor visitor = ProjectContent{};
  auto scan = project_rooted_scan(root, ScanLimits::unlimited(), /*tolerate_links=*/true, &visitor, stop);
  if (!scan) return std::unexpected(scan.error());
  return ProjectContentListing{listed_entries_of(scan->entries),
                               std::move(std::get<ProjectContent>(visitor).unreadable), std::move(scan->passed_links)};
}

Result<ProjectScan> project_rooted_scan_with_budget(const ProjectRoot& root, std::uint64_t max_entries,
                                                    const StopCheck& budget) {
  const ScanLimits limits{max_entries, 1073741824, 128};
  auto scan = project_rooted_scan(root, limits, /*tolerate_links=*/false, nullptr, budget);
  if (!scan) return scan;
  scan->passed_links.clear();
  return scan;
}

Result<ProjectScan> project_rooted_scan_strict(const ProjectRoot& root, const ScanLimits& limits,
                                               const StopCheck& stop) {
  WalkSettings settings;
  settings.limits = limits;
  settings.strict = true;
  return scan_with(root, settings, stop ? stop : always_go_on());
}

}  // namespace quillory::path_policy
