#include "project_stage/managed_paths.h"

namespace quillory::project_stage {

bool is_app_managed_project_path(std::string_view path) {
  if (path.empty()) return false;
  for (std::string_view root : kAppManagedRoots) {
    if (path == root) return true;
    if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') return true;
    if (root.size() > path.size() && root.starts_with(path) && root[path.size()] == '/') return true;
  }
  return false;
}

bool is_own_csharp_file(std::string_view path, std::span<const std::string> excluded_prefixes) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = path.substr(dot + 1);
  if (extension.size() != 2 || (extension[0] != 'c' && extension[0] != 'C') ||
      (extension[1] != 's' && extension[1] != 'S')) {
    return false;
  }
  if (is_app_managed_project_path(path)) return false;
  for (const std::string& prefix : excluded_prefixes) {
    if (path.starts_with(prefix)) return false;
  }
  return true;
}

}  // namespace quillory::project_stage
