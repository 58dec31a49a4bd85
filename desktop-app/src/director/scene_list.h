#pragma once
// The scene-list step of send_director_message: the game's scripts, scenes and resources, read
// on the blocking pool because it walks the game folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "path_policy/project_root.h"

namespace quillory::director {

// The most entries the scene scan walks before it stops with what it found.
inline constexpr std::uint64_t kSceneScanEntryCap = 200000;

// The "res://" paths of the scripts, scenes and resources (lower-cased names ending in ".gd",
// ".tscn" or ".tres") beneath `root`, sorted, at most `limit`; hidden entries and "res://addons/"
// are skipped. Empty when the engine's ".godot/editor" folder is missing. `mode` is handed on
// by the task; the listing is the same for both modes.
[[nodiscard]] std::vector<std::string> scan_project_scene_paths(const path_policy::ProjectRoot& root,
                                                                std::size_t limit, bool mode);

// The scene-list step: none when the game folder cannot be opened as a project root, else the
// scan's list. Never fails.
[[nodiscard]] std::optional<std::vector<std::string>> list_game_scene_paths(const std::filesystem::path& game_folder,
                                                                           std::size_t limit, bool mode);

}  // namespace quillory::director
