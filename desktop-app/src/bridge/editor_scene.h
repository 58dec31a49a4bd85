#pragma once
// The scene the engine editor of a game has open, asked over the bridge.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::bridge {

inline constexpr std::string_view kCurrentEditorSceneNotBuilt = "current_editor_scene_not_built";

// The "res://" path of the scene the game's editor has open; none when no editor of that game
// answers. This build has no bridge server, so no editor is ever connected: the answer is none,
// and the first call writes "current_editor_scene_not_built" to standard error.
[[nodiscard]] std::optional<std::string> current_editor_scene(const std::filesystem::path& game_folder);

}  // namespace quillory::bridge
