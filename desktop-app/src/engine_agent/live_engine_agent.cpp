#include "engine_agent/live_engine_agent.h"

#include <iostream>
#include <mutex>
#include <string>

#include "stage_host/app_tool_dispatcher.h"

namespace quillory::engine_agent {

nlohmann::json live_engine_agent(const nlohmann::json& /*arguments*/, const stage_host::ToolCallContext& /*context*/) {
  static std::once_flag reported;
  std::call_once(reported, [] { std::cerr << kLiveEngineAgentNotBuilt << '\n'; });
  return stage_host::godot_tool_refusal(
      stage_host::kGodotRequestTool,
      std::string(kLiveEngineAgentNotBuilt) + ": this app cannot serve engine requests yet");
}

}  // namespace quillory::engine_agent
