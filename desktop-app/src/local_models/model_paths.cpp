#include "local_models/model_paths.h"

#include <iostream>
#include <mutex>

namespace quillory::local_models {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_blob_name(std::string_view name) {
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return false;
  for (char c : name.substr(0, dash)) {
    if (!is_ascii_alnum(c)) return false;
  }
  for (char c : name.substr(dash + 1)) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool is_model_blob_path(std::string_view path) {
  const std::size_t last_slash = path.rfind('/');
  if (last_slash == std::string_view::npos) return false;
  const std::string_view name = path.substr(last_slash + 1);
  std::string_view parent = path.substr(0, last_slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  const std::size_t parent_slash = parent.rfind('/');
  const std::string_view parent_name =
      parent_slash == std::string_view::npos ? parent : parent.substr(parent_slash + 1);
  return equals_ascii_case_insensitive(parent_name, "blobs") && is_blob_name(name);
}

}  // namespace quillory::local_models

namespace quillory::local_models {

std::optional<std::string> ollama_model_for_path(std::string_view) {
  static std::once_flag reported;
  std::call_once(reported, [] { std::cerr << "ollama_model_for_path_not_built\n"; });
  return std::nullopt;
}

}  // namespace quillory::local_models
