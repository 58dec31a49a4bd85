#include "stage_host/run_settings.h"

#include <string>

#include "common/json.h"
#include "native/game_run_services.h"

namespace quillory::stage_host {

namespace {

// The argument, or none when it is missing or null.
const nlohmann::json* argument(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return nullptr;
  const auto found = arguments.find(key);
  if (found == arguments.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string frame_rate_refusal(std::string_view name, std::uint32_t lowest) {
  return "app_tool_arguments_invalid: " + std::string(name) + " is a whole number of frames a second from " +
         std::to_string(lowest) + " to " + std::to_string(kFrameRateMax) + ", so nothing was started.";
}

std::optional<std::uint32_t> within(const nlohmann::json& value, std::uint32_t lowest, std::uint32_t highest) {
  const auto number = common::json_u32(value);
  if (!number || *number < lowest || *number > highest) return std::nullopt;
  return number;
}

}  // namespace

common::Result<native::PlayRunSettings> parse_play_run_settings(const nlohmann::json& arguments) {
  native::PlayRunSettings settings;

  if (const auto* size = argument(arguments, "render_size")) {
    std::optional<std::uint32_t> width, height;
    if (size->is_array() && size->size() == 2) {
      width = within((*size)[0], 1, kRenderSideMax);
      height = within((*size)[1], 1, kRenderSideMax);
    }
    if (!width || !height) {
      return common::fail("app_tool_arguments_invalid: render_size is [width, height] in whole pixels from 1 to " +
                          std::to_string(kRenderSideMax) + ", such as [1920, 1080], so nothing was started.");
    }
    settings.render_size = {{*width, *height}};
  }

  if (const auto* vsync = argument(arguments, "vsync")) {
    if (*vsync == "on") {
      settings.vsync = native::VsyncChoice::on;
    } else if (*vsync == "off") {
      settings.vsync = native::VsyncChoice::off;
    } else {
      return common::fail(
          "app_tool_arguments_invalid: vsync is \"on\" or \"off\"; leave it out for the game's own vsync mode. "
          "Nothing was started.");
    }
  }

  if (const auto* seed = argument(arguments, "seed")) {
    const auto number = common::json_i64(*seed);
    if (!number || *number < -kSeedMagnitudeMax || *number > kSeedMagnitudeMax) {
      return common::fail(
          "app_tool_arguments_invalid: seed is a whole number, such as 7, for Godot's seed(); leave it out for a "
          "run seeded at random. Nothing was started.");
    }
    settings.seed = number;
  }

  if (const auto* fps = argument(arguments, "fixed_fps")) {
    settings.fixed_fps = within(*fps, 1, kFrameRateMax);
    if (!settings.fixed_fps) return common::fail(frame_rate_refusal("fixed_fps", 1));
  }
  if (const auto* fps = argument(arguments, "max_fps")) {
    settings.max_fps = within(*fps, 0, kFrameRateMax);
    if (!settings.max_fps) return common::fail(frame_rate_refusal("max_fps", 0));
  }

  auto record = native::tool_identifier_argument(argument(arguments, "record"), "record");
  if (!record) return std::unexpected(std::move(record.error()));
  settings.record = std::move(*record);
  auto replay = native::tool_identifier_argument(argument(arguments, "replay"), "replay");
  if (!replay) return std::unexpected(std::move(replay.error()));
  settings.replay = std::move(*replay);

  if (const auto* profile = argument(arguments, "profile")) {
    if (!profile->is_boolean()) {
      return common::fail("app_tool_arguments_invalid: profile is true or false, so nothing was started.");
    }
    settings.profile = profile->get<bool>();
  }
  return settings;
}

}  // namespace quillory::stage_host
