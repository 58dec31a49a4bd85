#include "plugins/project_config.h"

#include "native/project_godot_sections.h"

namespace quillory::plugins {

std::map<std::string, std::string> read_project_config_map(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::map<std::string, std::string> values;
  for (auto& section : native::parse_project_godot(text)) {
    for (auto& [key, value] : section.values) {
      values[section.name.empty() ? key : section.name + "/" + key] = std::move(value);
    }
  }
  return values;
}

}  // namespace quillory::plugins
