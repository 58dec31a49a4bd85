#include "native/os_version.h"

#include <fstream>
#include <sstream>


namespace quillory::native {

namespace {

constexpr std::size_t kMaxVersionBytes = 64;
constexpr int kVersionNumbers = 3;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> version_text_of_release(std::string_view release) {
  std::string_view trimmed = release;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
  std::string text;
  int numbers = 0;
  std::size_t at = 0;
  while (numbers < kVersionNumbers) {
    std::size_t end = at;
    while (end < trimmed.size() && is_digit(trimmed[end])) ++end;
    if (end == at) break;
    if (!text.empty()) text.push_back('.');
    text.append(trimmed.substr(at, end - at));
    ++numbers;
    if (end >= trimmed.size() || trimmed[end] != '.') break;
    at = end + 1;
  }
  if (text.empty() || text.size() > kMaxVersionBytes) return std::nullopt;
  return text;
}

std::optional<std::string> windows_version_text() {
  static const std::optional<std::string> text = []() -> std::optional<std::string> {
    std::ifstream in("/proc/sys/kernel/osrelease");
    if (!in) return std::nullopt;
    std::ostringstream release;
    release << in.rdbuf();
    return version_text_of_release(release.str());
  }();
  return text;
}

}  // namespace quillory::native
