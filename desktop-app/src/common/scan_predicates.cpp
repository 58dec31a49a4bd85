#include "common/scan_predicates.h"

#include <system_error>

#include "common/text.h"
#include "platform/process.h"

namespace quillory::common {

namespace {

bool file_present(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

bool has_rendered_animation(const std::filesystem::path& capture_folder) {
  return file_present(capture_folder / "render" / "animation.glb");
}

bool is_live_state_identifier(std::string_view text) {
  if (text.size() < 2 || text.size() > 32 || !is_ascii_lower(text.front())) return false;
  for (char c : text) {
    if (!is_ascii_lower(c) && !is_ascii_digit(c) && c != '_') return false;
  }
  return true;
}

bool looks_like_engine_version(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  for (char c : text.substr(0, dot)) {
    if (!is_ascii_digit(c)) return false;
  }
  const std::string_view rest = text.substr(dot + 1);
  return !rest.empty() && is_ascii_digit(rest.front());
}

bool is_outside_listed_folders(std::string_view path, std::span<const std::string> folders) {
  for (const std::string& folder : folders) {
    if (path.starts_with(folder) && path.size() >= folder.size() + 2) return false;
  }
  return true;
}

std::optional<EnvironmentSetting> read_trimmed_env_var(std::string_view name) {
  std::optional<std::string> value = platform::environment_value(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  const std::string_view trimmed = trim_unicode_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return EnvironmentSetting{std::string(name), std::string(trimmed)};
}

bool has_blender_source_for(const std::filesystem::path& folder, std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  const std::string entry(name);
  return file_present(folder / entry / "source" / (entry + ".blend"));
}

bool is_ignored_folder(const ScannedEntry& entry, const std::set<std::string, std::less<>>& file_paths) {
  if (!entry.is_folder) return false;
  const std::size_t slash = entry.path.rfind('/');
  const std::string_view last =
      slash == std::string::npos ? std::string_view(entry.path) : std::string_view(entry.path).substr(slash + 1);
  if (last.starts_with('.')) return true;
  return file_paths.contains(entry.path + "/.gdignore") || file_paths.contains(entry.path + "/project.godot");
}

bool matches_compact_name(std::string_view name, std::string_view wanted) {
  std::string compact;
  compact.reserve(name.size());
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      compact.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (is_ascii_lower(c) || is_ascii_digit(c)) {
      compact.push_back(c);
    }
  }
  return compact == wanted;
}

}  // namespace quillory::common
