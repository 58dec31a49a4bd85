#pragma once
// The run settings of one play and the form in which each reaches the game's process: options
// on its command line and variables of its environment. A setting left out removes its variable,
// so a value of that name in the app's own environment never reaches the game.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/child_process.h"

namespace quillory::native {

enum class VsyncChoice { not_given, on, off };

struct PlayRunSettings {
  std::optional<std::int64_t> seed;
  std::optional<std::string> record;
  std::optional<std::string> replay;
  std::optional<std::uint32_t> fixed_fps;
  std::optional<std::uint32_t> max_fps;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> render_size;  // width, height
  bool profile = false;
  VsyncChoice vsync = VsyncChoice::not_given;
  // Set by the run itself, never by the play tool's arguments.
  bool hidden_window = false;
  bool creator_started = false;

  bool operator==(const PlayRunSettings&) const = default;
};

// "--fixed-fps N" and "--max-fps N" on the command line; QUILLORY_RUN_FIXED_FPS set or removed.
void set_run_frame_rate_options(platform::ChildSpec& command, const PlayRunSettings& settings);
// QUILLORY_PLAY_RENDER_SIZE ("1920x1080") and QUILLORY_PLAY_VSYNC ("on"/"off"), each set or removed.
void set_play_render_env(platform::ChildSpec& command, const PlayRunSettings& settings);
// QUILLORY_RUN_SEED in decimal, or removed for a run seeded at random.
void set_run_seed_env(platform::ChildSpec& command, std::optional<std::int64_t> seed);
// QUILLORY_PLAY_RECORD and QUILLORY_RUN_REPLAY ("res://.quillory/recordings/<name>.json").
void set_play_record_replay_env(platform::ChildSpec& command, const std::optional<std::string>& record,
                                const std::optional<std::string>& replay);

}  // namespace quillory::native
