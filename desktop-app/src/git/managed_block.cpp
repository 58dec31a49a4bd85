#include "git/managed_block.h"

#include <cstddef>

#include "common/text.h"

namespace quillory::git {

namespace {

bool is_marker(std::string_view line, std::string_view marker) {
  return common::trim_unicode_white_space(line) == marker;
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string merge_managed_block(std::string_view text, const std::vector<std::string>& lines) {
  const std::string_view separator = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::vector<std::string_view> old_lines = common::split_lines(text);
  std::vector<std::string_view> merged;
  std::size_t end_index = old_lines.size();
  for (std::size_t i = old_lines.size(); i-- > 0;) {
    if (is_marker(old_lines[i], kManagedBlockEnd)) {
      end_index = i;
      break;
    }
  }
  std::size_t begin_index = old_lines.size();
  if (end_index != old_lines.size() && end_index > 0) {
    for (std::size_t i = end_index; i-- > 0;) {
      if (is_marker(old_lines[i], kManagedBlockBegin)) {
        begin_index = i;
        break;
      }
    }
  }
  if (begin_index != old_lines.size()) {
    merged.assign(old_lines.begin(), old_lines.begin() + static_cast<std::ptrdiff_t>(begin_index));
    merged.insert(merged.end(), lines.begin(), lines.end());
    merged.insert(merged.end(), old_lines.begin() + static_cast<std::ptrdiff_t>(end_index) + 1, old_lines.end());
  } else {
    merged = old_lines;
    if (!merged.empty() && !common::trim_unicode_white_space(merged.back()).empty()) merged.emplace_back();
    merged.insert(merged.end(), lines.begin(), lines.end());
  }
  std::string result;
  for (std::string_view line : merged) result.append(line).append(separator);
  return result;
}

bool script_uses_steam(std::string_view script) {
  if (script.find("SteamMultiplayerPeer") != std::string_view::npos) return true;
  if (script.find("get_singleton(\"Steam\")") != std::string_view::npos) return true;
  for (std::size_t at = script.find("Steam."); at != std::string_view::npos; at = script.find("Steam.", at + 1)) {
    if (at == 0 || !is_identifier_char(script[at - 1])) return true;
  }
  return false;
}

}  // namespace quillory::git
