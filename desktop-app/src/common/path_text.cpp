#include "common/path_text.h"

#include <cstddef>
#include <filesystem>

#include "common/text.h"

namespace quillory::common {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

}  // namespace

std::string lossy_utf8_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Utf8Sequence sequence = utf8_sequence_at(bytes, at);
    text.append(sequence.valid ? bytes.substr(at, sequence.length) : replacement);
    at += sequence.length;
  }
  return text;
}

std::string plain_path_text(std::string_view path) {
  std::string text = lossy_utf8_text(path);
  constexpr std::string_view verbatim_unc = "\\\\?\\UNC\\";
  constexpr std::string_view verbatim = "\\\\?\\";
  if (text.starts_with(verbatim_unc)) return "\\\\" + text.substr(verbatim_unc.size());
  if (text.starts_with(verbatim)) return text.substr(verbatim.size());
  return text;
}

std::string folder_path_key(std::string_view folder_path) {
  std::string key(trim_unicode_white_space(folder_path));
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

Result<nlohmann::ordered_json> write_path_text(std::string_view path) {
  if (!is_valid_utf8(path)) return fail("path contains invalid UTF-8 characters");
  return nlohmann::ordered_json(std::string(path));
}

namespace {

std::filesystem::path comparable_path(std::string_view text) {
  auto path = std::filesystem::path(text).lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace

bool same_path_components(std::string_view left, std::string_view right) {
  if (left.empty() || right.empty()) return false;
  return comparable_path(left) == comparable_path(right);
}

}  // namespace quillory::common
