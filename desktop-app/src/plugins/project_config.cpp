#include "plugins/project_config.h"

#include "common/text.h"

namespace quillory::plugins {

std::map<std::string, std::string> read_project_config_map(std::string_view text) {
  std::map<std::string, std::string> values;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string section;
  std::string* last = nullptr;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = common::trim_unicode_white_space(line);
    if (trimmed.empty() || trimmed.starts_with(';')) continue;
    if (trimmed.starts_with('[') && trimmed.ends_with(']')) {
      section = std::string(trimmed.substr(1, trimmed.size() - 2));
      last = nullptr;
      continue;
    }
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) {
      if (last != nullptr) *last += "\n" + std::string(trimmed);
      continue;
    }
    const std::string key(common::trim_unicode_white_space(trimmed.substr(0, equals)));
    const std::string name = section.empty() ? key : section + "/" + key;
    last = &(values[name] = std::string(common::trim_unicode_white_space(trimmed.substr(equals + 1))));
  }
  return values;
}

}  // namespace quillory::plugins
