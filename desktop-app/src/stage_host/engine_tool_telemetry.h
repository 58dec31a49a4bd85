#pragma once
// Product events of the engine tool: every `quillory_godot_request` call gives one
// "desktop.agent_godot_tool" event, a Blender look, land or run one "desktop.blender_call"
// event; the step then records the events other parts of the app left queued. Nothing here
// changes the tool's answer or fails.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "path_policy/identity.h"
#include "stage_host/tool_call_context.h"

namespace quillory::stage_host {

inline constexpr std::string_view kEeveeEndedNote =
    "Blender ended while EEVEE, its GPU renderer, was rendering this look, so this call renders it again with "
    "Cycles on the CPU in a fresh Blender. Looks and lands on this computer render with Cycles from now on: it "
    "needs nothing from the graphics card and takes longer.";

using QueuedProductEvent = std::pair<std::string, nlohmann::json>;  // name, properties

// What the telemetry needs of subsystems above the stage host; the director installs them at
// start-up. An empty service gives the fallback: no property, no queued events, "hosted".
struct EngineToolTelemetryServices {
  std::function<std::string(const path_policy::FilesystemIdentity&)> game_identity_tag;
  std::function<std::optional<std::string>(const nlohmann::json& result)> reason_code;
  std::function<std::optional<std::string>(std::string_view text)> one_line_excerpt;
  std::function<std::optional<std::string>(std::string_view chat_id)> chat_provider;
  std::function<std::vector<QueuedProductEvent>()> take_blender_fetch_events;
  std::function<std::vector<QueuedProductEvent>()> take_motion_capture_events;
  std::function<std::vector<QueuedProductEvent>()> take_unity_port_events;
  std::function<void(std::string text, bool flag, int value)> spawn_game_activity_thread;
};
void install_engine_tool_telemetry_services(EngineToolTelemetryServices services);

// "ok", else the leading code of `detail` when it has at most 64 characters, else "uncoded".
[[nodiscard]] std::string outcome_code(const nlohmann::json& result);

// 2 refused, 3 timeout, 4 stopped, 5 crashed (every code not listed).
[[nodiscard]] int blender_failure_category(std::string_view code);

// The exception type itself for a built-in one, "own_class" for another module's, "uncoded"
// for a type that is no plain identifier of 1 to 64 characters.
[[nodiscard]] std::string exception_type_code(const std::optional<std::string>& type,
                                              const std::optional<std::string>& module);

[[nodiscard]] bool eevee_ended_note_present(const nlohmann::json& result);

// Records the call's events. `arguments` is none when they were not a JSON object.
void report_godot_tool_call(const std::filesystem::path& state_db_path, const ToolCallContext& context,
                            const std::optional<nlohmann::json>& arguments, const nlohmann::json& result,
                            std::chrono::nanoseconds elapsed);

}  // namespace quillory::stage_host
