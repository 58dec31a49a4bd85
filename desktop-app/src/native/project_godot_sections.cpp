#include "native/project_godot_sections.h"

namespace quillory::native {
namespace {

std::string_view trim_ascii(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// How far a value is still open: brackets and braces outside strings, and an open string.
struct Openness {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  void feed(std::string_view text) {
    for (const char c : text) {
      if (in_string) {
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == '"') in_string = false;
        continue;
      }
      if (c == '"') in_string = true;
      else if (c == '[' || c == '{' || c == '(') ++depth;
      else if ((c == ']' || c == '}' || c == ')') && depth > 0) --depth;
    }
  }
  [[nodiscard]] bool open() const { return depth > 0 || in_string; }
};

}  // namespace

std::vector<ProjectGodotSection> parse_project_godot(std::string_view text) {
  std::vector<ProjectGodotSection> sections(1);
  std::string* continuing = nullptr;
  Openness openness;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = std::min(text.find('\n', at), text.size());
    const auto line = text.substr(at, end - at);
    at = end + 1;
    if (continuing != nullptr) {
      continuing->append("\n").append(line);
      openness.feed(line);
      if (!openness.open()) {
        *continuing = std::string(trim_ascii(*continuing));
        continuing = nullptr;
      }
      continue;
    }
    const auto trimmed = trim_ascii(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') continue;
    if (trimmed.front() == '[' && trimmed.back() == ']') {
      sections.push_back({std::string(trimmed.substr(1, trimmed.size() - 2)), {}});
      continue;
    }
    const auto equals = trimmed.find('=');
    if (equals == std::string_view::npos) continue;
    const auto value = trim_ascii(trimmed.substr(equals + 1));
    auto& slot = sections.back().values[std::string(trim_ascii(trimmed.substr(0, equals)))];
    slot = std::string(value);
    openness = {};
    openness.feed(value);
    if (openness.open()) continuing = &slot;
  }
  if (sections.front().values.empty()) sections.erase(sections.begin());
  return sections;
}

}  // namespace quillory::native
