#include "native/play_run_settings.h"

#include <algorithm>
#include <string_view>

#include "platform/process.h"

namespace quillory::native {

namespace {

// The command's own environment, taken from this process's when it has none yet.
std::vector<std::string>& environment_of(platform::ChildSpec& command) {
  if (!command.environment) command.environment = platform::environment_entries();
  return *command.environment;
}

void remove_variable(platform::ChildSpec& command, std::string_view name) {
  auto& entries = environment_of(command);
  std::erase_if(entries, [&](const std::string& entry) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
  });
}

void set_variable(platform::ChildSpec& command, std::string_view name, const std::optional<std::string>& value) {
  remove_variable(command, name);
  if (value) environment_of(command).push_back(std::string(name) + "=" + *value);
}

}  // namespace

void set_run_frame_rate_options(platform::ChildSpec& command, const PlayRunSettings& settings) {
  if (settings.fixed_fps) {
    command.arguments.push_back("--fixed-fps");
    command.arguments.push_back(std::to_string(*settings.fixed_fps));
  }
  if (settings.max_fps) {
    command.arguments.push_back("--max-fps");
    command.arguments.push_back(std::to_string(*settings.max_fps));
  }
  set_variable(command, "QUILLORY_RUN_FIXED_FPS",
               settings.fixed_fps ? std::optional(std::to_string(*settings.fixed_fps)) : std::nullopt);
}

void set_play_render_env(platform::ChildSpec& command, const PlayRunSettings& settings) {
  std::optional<std::string> size;
  if (settings.render_size) {
    size = std::to_string(settings.render_size->first) + "x" + std::to_string(settings.render_size->second);
  }
  set_variable(command, "QUILLORY_PLAY_RENDER_SIZE", size);
  std::optional<std::string> vsync;
  if (settings.vsync == VsyncChoice::on) vsync = "on";
  if (settings.vsync == VsyncChoice::off) vsync = "off";
  set_variable(command, "QUILLORY_PLAY_VSYNC", vsync);
}

void set_run_seed_env(platform::ChildSpec& command, std::optional<std::int64_t> seed) {
  set_variable(command, "QUILLORY_RUN_SEED", seed ? std::optional(std::to_string(*seed)) : std::nullopt);
}

void set_play_record_replay_env(platform::ChildSpec& command, const std::optional<std::string>& record,
                                const std::optional<std::string>& replay) {
  set_variable(command, "QUILLORY_PLAY_RECORD", record);
  set_variable(command, "QUILLORY_RUN_REPLAY",
               replay ? std::optional("res://.quillory/recordings/" + *replay + ".json") : std::nullopt);
}

}  // namespace quillory::native
