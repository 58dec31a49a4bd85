#pragma once
// The sections of an engine `project.godot` text, each a map from key to the value's raw text.
// Pure; any thread.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillory::native {

struct ProjectGodotSection {
  std::string name;  // without the brackets; "" for keys before the first header
  std::map<std::string, std::string, std::less<>> values;
};

// Sections in text order. A value is the text after the first '=' of its line, trimmed, with
// quotes and escapes kept; a value that opens a bracket or brace, or a string left open,
// continues over the following lines until it closes. Comment lines (';' or '#') are skipped.
[[nodiscard]] std::vector<ProjectGodotSection> parse_project_godot(std::string_view text);

}  // namespace quillory::native
