#pragma once
// Command bodies that block (they open the state database or walk a folder) and therefore run
// on the blocking pool: the whole of set_close_during_turn, and the step of
// send_director_message that lists the game's scripts, scenes and resources.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::dispatch {
class Dispatcher;
}  // namespace quillory::dispatch

namespace quillory::lib {

// Stores the close-during-turn answer ("keep" or "quit" exactly; any other text removes it)
// and answers what reads back: "ask", "keep" or "quit". Database errors unchanged.
[[nodiscard]] common::Result<std::string> set_close_during_turn_body(const std::filesystem::path& db_path,
                                                                     std::string_view choice);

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

// Registers set_close_during_turn.
void register_blocking_body_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quillory::lib
