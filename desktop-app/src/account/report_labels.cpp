#include "account/report_labels.h"

#include <algorithm>

namespace quillory::account {

namespace {

// Letter case is kept: game files on this system differ by case, and a report about "A.gd"
// must not be credited to "a.gd".
std::string comparison_form(std::string_view path) {
  std::string out(path);
  std::ranges::replace(out, '\\', '/');
  return out;
}

}  // namespace

std::vector<std::string> report_labels_for_path(std::string_view path,
                                                const std::vector<std::pair<std::string, std::string>>& reports) {
  const std::string file = comparison_form(path);
  const std::string tail = "/" + file;
  std::vector<std::string> labels;
  for (const auto& [reported, label] : reports) {
    std::string_view text = reported;
    while (text.starts_with("res://")) text.remove_prefix(6);
    const std::string form = comparison_form(text);
    if ((form == file || form.ends_with(tail)) && std::ranges::find(labels, label) == labels.end()) {
      labels.push_back(label);
    }
  }
  return labels;
}

}  // namespace quillory::account
