#include "bridge/editor_scene.h"

#include <iostream>
#include <mutex>

namespace quillory::bridge {

std::optional<std::string> current_editor_scene(const std::filesystem::path& /*game_folder*/) {
  static std::once_flag reported;
  std::call_once(reported, [] { std::cerr << kCurrentEditorSceneNotBuilt << '\n'; });
  return std::nullopt;
}

}  // namespace quillory::bridge
