#pragma once
// Every tool call that reaches the stage host ends here: the tool name alone decides who serves
// it. The answer is always a result object, refusals included; the dispatcher itself never fails.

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

inline constexpr std::string_view kAppToolResultSchema = "quillory.localAppToolResult.v1";
inline constexpr std::string_view kGodotToolResultSchema = "quillory.godotToolResult.v1";
inline constexpr std::string_view kAppToolPrefix = "quillory_";
inline constexpr std::string_view kLeaseFileTool = "quillory_lease_file";
inline constexpr std::string_view kAgentStepTool = "quillory_agent_step";
inline constexpr std::string_view kGodotRequestTool = "quillory_godot_request";
inline constexpr std::string_view kTurnAssetPublishTool = "quillory_turn_asset_publish";
inline constexpr std::string_view kAppToolUnknownDetail = "app_tool_unknown: this app serves no tool by that name";
inline constexpr std::string_view kGodotArgumentsInvalidDetail = "godot_arguments_invalid: send a JSON object";

// {"schemaVersion": "quillory.localAppToolResult.v1", "toolName", "outcome"} and `detail` when given.
[[nodiscard]] nlohmann::json app_tool_result(std::string_view tool_name, std::string_view outcome,
                                             std::optional<std::string_view> detail = std::nullopt);

// The refusal form of an engine tool's result.
[[nodiscard]] nlohmann::json godot_tool_refusal(std::string_view tool_name, std::string_view detail);

// Blocks the calling connection thread until the tool has answered. `session` is present only
// for an outside agent over the external stage; `turn` only in a director turn.
[[nodiscard]] nlohmann::json dispatch_app_tool(const turn_records::StageHostRequest& request,
                                               const path_policy::ProjectRoot& game_root,
                                               const std::filesystem::path& engine_path,
                                               const std::filesystem::path& support_folder,
                                               const std::filesystem::path& state_db_path, std::string_view chat_id,
                                               const std::optional<std::string>& binding_text,
                                               const StageHostTurn* turn, ExternalStageSession* session);

}  // namespace quillory::stage_host
