#include "native/path_match.h"

#include <string>
#include <vector>

#include "platform/process_info.h"

namespace quillory::native {

namespace {

struct PathComponents {
  bool rooted = false;
  std::vector<std::string_view> names;
  friend bool operator==(const PathComponents&, const PathComponents&) = default;
};

// A "." keeps its meaning only at the start of a relative path ("./a" is not "a" to a child
// process's current folder), so it is kept there and dropped everywhere else.
PathComponents components_of(std::string_view path) {
  PathComponents components;
  components.rooted = path.starts_with('/');
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find('/', start);
    const std::string_view name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const bool leading_dot = name == "." && !components.rooted && components.names.empty() && start == 0;
    if (!name.empty() && (name != "." || leading_dot)) components.names.push_back(name);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return components;
}

bool same_components(std::string_view left, std::string_view right) {
  return left == right || components_of(left) == components_of(right);
}

}  // namespace

bool paths_match(std::string_view left, std::string_view right) {
  if (left == right) return true;
  auto canonical_left = platform::canonicalize_path(left);
  auto canonical_right = platform::canonicalize_path(right);
  if (canonical_left && canonical_right) return same_components(*canonical_left, *canonical_right);
  return same_components(left, right);
}

}  // namespace quillory::native
