#pragma once
// The tools of the stage host that this build does not serve yet. Each answers that it is not
// built (a refusal naming it, and one "<name>_not_built" line on standard error per process)
// rather than anything that could pass for the tool's work.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "path_policy/project_root.h"
#include "stage_host/external_stage_session.h"
#include "stage_host/tool_call_context.h"
#include "turn_records/stage_host_request.h"

namespace quillory::stage_host {

// An outside agent's report of its step.
[[nodiscard]] nlohmann::json record_agent_step(const turn_records::StageHostRequest& request, std::string_view chat_id,
                                               ExternalStageSession* session);

// An outside agent's asset turn tools (begin, publish, end).
[[nodiscard]] nlohmann::json serve_external_asset_tool(const turn_records::StageHostRequest& request,
                                                       const path_policy::ProjectRoot& game_root,
                                                       const std::filesystem::path& engine_path,
                                                       const std::filesystem::path& support_folder,
                                                       const std::filesystem::path& state_db_path,
                                                       std::string_view chat_id,
                                                       const std::optional<std::string>& binding_text,
                                                       const StageHostTurn* turn, ExternalStageSession* session);

}  // namespace quillory::stage_host
