#pragma once
// The engine requests of the agents: served through the live editor or from the game's files.

#include <nlohmann/json.hpp>

#include "stage_host/tool_call_context.h"

namespace quillory::engine_agent {

inline constexpr std::string_view kLiveEngineAgentNotBuilt = "live_engine_agent_not_built";

// Answers one engine request (its argument object) with its tool result. This build has no
// live editor or project-disk tools yet: every request is refused with
// "live_engine_agent_not_built", and the first one writes that line to standard error.
[[nodiscard]] nlohmann::json live_engine_agent(const nlohmann::json& arguments,
                                               const stage_host::ToolCallContext& context);

}  // namespace quillory::engine_agent
