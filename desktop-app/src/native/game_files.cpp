#include "native/game_files.h"

#include <array>

namespace quillory::native {

namespace {

bool is_or_inside(std::string_view path, std::string_view folder) {
  return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

}  // namespace

bool is_game_project_file(std::string_view path) {
  static constexpr std::array<std::string_view, 8> private_folders = {
      ".quillory", "addons/quillory_editor", ".git", ".hg", ".svn", ".godot", ".Trashes", ".Spotlight-V100"};
  for (const auto folder : private_folders) {
    if (is_or_inside(path, folder)) return false;
  }
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  static constexpr std::array<std::string_view, 3> system_files = {".DS_Store", "Thumbs.db", "desktop.ini"};
  for (const auto file : system_files) {
    if (name == file) return false;
  }
  if (path.ends_with(".log")) return false;
  if (path == "export_presets.cfg") return false;
  return true;
}

}  // namespace quillory::native
