#pragma once
// What the play tools read of the game and of the app's runs: the scene a status played, the
// game's main scene, recordings to replay, background runs, recording names as tool arguments,
// seed use and playtest reports. Where this build cannot do the work yet, the answer says so.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::native {

inline constexpr std::string_view kAnalyseRunSeedUseNotBuilt = "analyse_run_seed_use_not_built";
inline constexpr std::string_view kReadPlaytestReportsNotBuilt = "read_playtest_reports_not_built";

// The `scene` of the status's `latestRun` when its `projectRoot` names `game_folder`.
[[nodiscard]] std::optional<std::string> played_scene_of_status(const nlohmann::json& status,
                                                                std::string_view game_folder);

// application/run/main_scene of project.godot as a res:// path. Errors:
// "native_play_no_project_godot", "native_play_no_main_scene",
// "native_play_main_scene_uid_unresolved" (this build resolves no uid:// value).
[[nodiscard]] common::Result<std::string> resolve_project_main_scene(const path_policy::ProjectRoot& game_root);

// A recording under .quillory/recordings of the game.
struct GameRecording {
  nlohmann::json events;
  std::optional<std::int64_t> seed;
  std::optional<nlohmann::json> fixed_fps;  // as written: the reader checks the range
  std::optional<nlohmann::json> tps;
};

// Errors: "replay_missing: ..." (naming the game's recordings, ending "so nothing was
// started.") and "replay_unreadable: ...".
[[nodiscard]] common::Result<GameRecording> load_game_recording(const path_policy::ProjectRoot& game_root,
                                                                std::string_view name);

struct BackgroundRunEntry {
  std::string log_path;               // relative to the game root
  std::optional<std::string> ended;   // for a recently ended run
};

// A background run of this game, going or recently ended. This build starts no background
// runs, so the table is empty.
[[nodiscard]] std::optional<BackgroundRunEntry> find_background_run(std::uint64_t id, std::string_view game_folder);

// A recording name argument: absent or null is none; a string is trimmed and must then be 1 to
// 40 ASCII letters, digits, '-' or '_'.
[[nodiscard]] common::Result<std::optional<std::string>> tool_identifier_argument(const nlohmann::json* value,
                                                                                  std::string_view name);

// Where the game's scripts would not keep a fixed seed. Not part of this build:
// "analyse_run_seed_use_not_built".
[[nodiscard]] common::Result<nlohmann::json> analyse_run_seed_use(const path_policy::ProjectRoot& game_root);

// The game's playtest sessions, reports and errors for an agent. Not part of this build:
// "read_playtest_reports_not_built".
[[nodiscard]] common::Result<nlohmann::json> read_playtest_reports(const std::filesystem::path& support_folder,
                                                                   const std::filesystem::path& state_db_path,
                                                                   std::string_view chat_id,
                                                                   std::string_view game_folder,
                                                                   const nlohmann::json& arguments);

}  // namespace quillory::native
