#include "native/project_setting_value.h"

#include "common/text.h"

namespace quillory::native {

namespace {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::string unquote_project_setting(std::string_view text) {
  std::string_view value = common::trim_unicode_white_space(text);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  // The two passes in this order, as the engine's readers undo them.
  return replace_all(replace_all(value, "\\\"", "\""), "\\\\", "\\");
}

}  // namespace quillory::native
