#include "director/stage_host_services.h"

#include <string>

#include "director/carrier_registry.h"
#include "director/turn_facts.h"
#include "engine_agent/reason_code.h"
#include "engine_agent/live_engine_agent.h"
#include "stage_host/engine_tool_telemetry.h"

namespace quillory::director {

stage_host::StageHostServices director_stage_host_services() {
  stage_host::StageHostServices services;
  services.turn_carrier = [](std::string_view turn_id) -> std::optional<std::string> {
    const auto carrier = registered_turn_carrier(turn_id);
    if (!carrier) return std::nullopt;
    return std::string(turn_carrier_text(*carrier));
  };
  services.live_engine_agent = [](const nlohmann::json& arguments, const stage_host::ToolCallContext& context) {
    return engine_agent::live_engine_agent(arguments, context);
  };
  return services;
}

void provide_stage_host_services() {
  stage_host::install_stage_host_services(director_stage_host_services());
  // The chat-provider table, the pending event queues, the excerpt and the game-activity
  // thread are not in this build: their services stay empty and the events go without them.
  stage_host::EngineToolTelemetryServices telemetry;
  telemetry.game_identity_tag = game_identity_tag;
  telemetry.reason_code = engine_agent::reason_code;
  stage_host::install_engine_tool_telemetry_services(std::move(telemetry));
}

}  // namespace quillory::director
