#include "director/scene_list.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "path_policy/tree_walk.h"
#include "platform/file_ops.h"

namespace quillory::director {

namespace {

bool is_scene_file_name(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.ends_with(".gd") || lower.ends_with(".tscn") || lower.ends_with(".tres");
}

std::string_view last_component(std::string_view relative_path) {
  const std::size_t slash = relative_path.rfind('/');
  return slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
}

bool editor_folder_present(const path_policy::ProjectRoot& root) {
  platform::OpenOptions folder;
  folder.access = platform::Access::path_only;
  folder.kind = platform::EntryKind::directory;
  auto godot = platform::open_beneath(root.handle(), ".godot", folder);
  if (!godot) return false;
  return platform::open_beneath(godot->get(), "editor", folder).has_value();
}

}  // namespace

std::vector<std::string> scan_project_scene_paths(const path_policy::ProjectRoot& root, std::size_t limit,
                                                  bool /*mode*/) {
  std::vector<std::string> paths;
  if (!editor_folder_present(root)) return paths;
  path_policy::ScanVisitor visitor = path_policy::PruneFilter{[](std::string_view relative_path) {
    return relative_path == "addons" || last_component(relative_path).starts_with('.');
  }};
  path_policy::WalkSettings settings;
  settings.limits.max_entries = kSceneScanEntryCap;
  settings.tolerate_links = true;
  settings.visitor = &visitor;
  path_policy::ProjectScan scan;
  // Reaching the entry cap ends the walk; what it found so far is still the answer.
  (void)path_policy::walk_project_tree(root.handle(), "", root, scan, settings,
                                       []() -> common::Result<void> { return {}; });
  for (const auto& entry : scan.entries) {
    if (entry.is_directory) continue;
    const std::string_view name = last_component(entry.relative_path);
    if (name.starts_with('.') || !is_scene_file_name(name)) continue;
    paths.push_back("res://" + entry.relative_path);
  }
  std::sort(paths.begin(), paths.end());
  if (paths.size() > limit) paths.resize(limit);
  return paths;
}

std::optional<std::vector<std::string>> list_game_scene_paths(const std::filesystem::path& game_folder,
                                                             std::size_t limit, bool mode) {
  auto root = path_policy::open_project_root(game_folder.string());
  if (!root) return std::nullopt;
  return scan_project_scene_paths(*root, limit, mode);
}

}  // namespace quillory::director
