#include "director/turn_stall.h"

#include <string>

#include "diagnostics/product_events.h"
#include "director/blender_slot_status.h"

namespace quillory::director {

namespace {

bool is_blender_step(const nlohmann::json& silence) {
  if (!silence.is_object()) return false;
  const auto tool = silence.find("activeItemTool");
  return tool != silence.end() && tool->is_string() &&
         tool->get_ref<const std::string&>().find("blender_") != std::string::npos;
}

nlohmann::json active_item_age(const nlohmann::json& silence) {
  if (!silence.is_object()) return nullptr;
  const auto age = silence.find("activeItemAgeMs");
  if (age == silence.end()) return nullptr;
  if (age->is_number_unsigned()) return *age;
  if (age->is_number_integer() && age->get<std::int64_t>() >= 0) return *age;
  return nullptr;
}

}  // namespace

void check_turn_stall(const TurnOutputState& state, std::uint64_t after_ms, const nlohmann::json& silence) {
  if (!state.product_event_target) return;
  nlohmann::json working = nullptr;
  nlohmann::json step_elapsed = nullptr;
  std::optional<BlenderSlotStatus> blender;
  if (is_blender_step(silence)) blender = blender_status_for_project(state.project_folder, std::nullopt);
  if (blender) {
    if (blender->idle_ms) working = *blender->idle_ms < kBlenderWorkingIdleMs;
    step_elapsed = blender->elapsed_ms;
  } else {
    step_elapsed = active_item_age(silence);
  }
  nlohmann::json properties = nlohmann::json::object();
  properties["afterMs"] = after_ms;
  properties["ownAi"] = state.own_ai_label;
  properties["silence"] = silence;
  properties["stepElapsedMs"] = std::move(step_elapsed);
  properties["working"] = std::move(working);
  diagnostics::track_product_event(*state.product_event_target, "desktop.director_turn_stalled", properties);
}

}  // namespace quillory::director
