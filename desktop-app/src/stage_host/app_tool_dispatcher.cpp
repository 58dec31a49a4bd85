#include "stage_host/app_tool_dispatcher.h"

#include <chrono>
#include <string>

#include "common/json.h"
#include "stage_host/chat_pictures.h"
#include "stage_host/engine_tool_telemetry.h"
#include "stage_host/game_run_tools.h"
#include "stage_host/pending_app_tools.h"
#include "stage_host/stage_host_services.h"
#include "stage_host/turn_asset_publication.h"

namespace quillory::stage_host {

namespace {

nlohmann::json serve_engine_request(const turn_records::StageHostRequest& request, const ToolCallContext& context,
                                    const std::filesystem::path& support_folder,
                                    const std::filesystem::path& state_db_path) {
  const auto started = std::chrono::steady_clock::now();
  std::optional<nlohmann::json> arguments;
  if (auto parsed = common::parse_json_strict(request.request_json)) arguments = std::move(*parsed);

  nlohmann::json result;
  if (!arguments || !arguments->is_object()) {
    result = godot_tool_refusal(kGodotRequestTool, kGodotArgumentsInvalidDetail);
  } else {
    const auto services = stage_host_services();
    result = services->live_engine_agent
                 ? services->live_engine_agent(*arguments, context)
                 : godot_tool_refusal(kGodotRequestTool,
                                      "engine_agent_unavailable: the engine tools were not connected at start-up");
  }

  report_godot_tool_call(state_db_path, context, arguments, result, std::chrono::steady_clock::now() - started);
  if (const auto outcome = result.find("outcome");
      outcome != result.end() && outcome->is_string() && outcome->get_ref<const std::string&>() == "ok") {
    keep_engine_tool_pictures(result, support_folder, context.chat_id);
  }
  return result;
}

}  // namespace

nlohmann::json app_tool_result(std::string_view tool_name, std::string_view outcome,
                               std::optional<std::string_view> detail) {
  nlohmann::json result = {{"schemaVersion", kAppToolResultSchema}, {"toolName", tool_name}, {"outcome", outcome}};
  if (detail) result["detail"] = *detail;
  return result;
}

nlohmann::json godot_tool_refusal(std::string_view tool_name, std::string_view detail) {
  return {{"schemaVersion", kGodotToolResultSchema},
          {"toolName", tool_name},
          {"outcome", "refused"},
          {"detail", detail}};
}

nlohmann::json dispatch_app_tool(const turn_records::StageHostRequest& request, const path_policy::ProjectRoot& game_root,
                                 const std::filesystem::path& engine_path, const std::filesystem::path& support_folder,
                                 const std::filesystem::path& state_db_path, std::string_view chat_id,
                                 const std::optional<std::string>& binding_text, const StageHostTurn* turn,
                                 ExternalStageSession* session) {
  const std::string_view name = request.tool_name;
  // The lease itself is the path claim the admission took before the call got here.
  if (name == kLeaseFileTool) return app_tool_result(kLeaseFileTool, "leased");
  if (name == kAgentStepTool) return record_agent_step(request, chat_id, session);
  if (name == kGodotRequestTool) {
    const ToolCallContext context{game_root, engine_path, chat_id, turn, session};
    return serve_engine_request(request, context, support_folder, state_db_path);
  }
  if (name == kTurnAssetPublishTool && session == nullptr) {
    return publish_turn_asset(request, game_root, engine_path, support_folder, state_db_path, turn);
  }
  if (name.starts_with(kAppToolPrefix)) {
    return serve_run_and_asset_tool(request, game_root, engine_path, support_folder, state_db_path, chat_id,
                                    binding_text, turn, session);
  }
  return app_tool_result(name, "refused", kAppToolUnknownDetail);
}

}  // namespace quillory::stage_host
