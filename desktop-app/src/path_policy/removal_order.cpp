#include "path_policy/removal_order.h"

#include <algorithm>

namespace quillory::path_policy {

std::size_t relative_path_component_count(std::string_view relative_path) {
  std::size_t count = 0;
  bool in_name = false;
  for (char c : relative_path) {
    const bool separator = c == '/' || c == '\\';
    if (!separator && !in_name) ++count;
    in_name = !separator;
  }
  return count;
}

void order_entries_for_removal(std::vector<ListedEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
    if (a.is_directory != b.is_directory) return !a.is_directory;
    return relative_path_component_count(a.relative_path) > relative_path_component_count(b.relative_path);
  });
}

}  // namespace quillory::path_policy
