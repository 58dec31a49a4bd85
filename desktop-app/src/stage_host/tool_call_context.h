#pragma once
// What one tool call tells the engine agent and telemetry about itself.

#include <filesystem>
#include <string_view>

#include "path_policy/project_root.h"
#include "stage_host/turn_agent_registry.h"

namespace quillory::stage_host {

struct ExternalStageSession;

// Borrowed from the call's inputs; lives for one call.
struct ToolCallContext {
  const path_policy::ProjectRoot& game_root;
  const std::filesystem::path& engine_path;
  std::string_view chat_id;
  const TurnRegistryEntry* turn = nullptr;        // the director turn, when the pipe serves one
  const ExternalStageSession* session = nullptr;  // present only for outside agents
};

}  // namespace quillory::stage_host
