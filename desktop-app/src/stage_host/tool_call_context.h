#pragma once
// The director turn a pipe serves, and what one tool call tells the engine agent and telemetry.

#include <filesystem>
#include <string>
#include <string_view>

#include "path_policy/project_root.h"

namespace quillory::stage_host {

struct ExternalStageSession;

// A director turn as the stage host sees it. Its cancel flag belongs to the director and is
// asked for through the stage host services by `turn_id`.
struct StageHostTurn {
  std::string agent_registry_key;  // names the turn in the agent registry; claims go by "turn-" + key
  std::string turn_id;             // the director operation of the turn
};

// Borrowed from the call's inputs; lives for one call.
struct ToolCallContext {
  const path_policy::ProjectRoot& game_root;
  const std::filesystem::path& engine_path;
  std::string_view chat_id;
  const StageHostTurn* turn = nullptr;              // none outside a director turn
  const ExternalStageSession* session = nullptr;    // present only for outside agents
};

}  // namespace quillory::stage_host
