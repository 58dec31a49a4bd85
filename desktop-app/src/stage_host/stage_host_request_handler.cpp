#include "stage_host/stage_host_request_handler.h"

#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/digest.h"
#include "common/json.h"
#include "common/text.h"
#include "diagnostics/product_events.h"
#include "native/failure_reasons.h"
#include "stage_host/app_tool_dispatcher.h"
#include "stage_host/keyed_digest.h"
#include "stage_host/project_path_locks.h"
#include "stage_host/request_admission.h"

namespace quillory::stage_host {

namespace {

constexpr std::size_t kReportedFailuresMax = 32;

std::string id_or_dash(const std::optional<std::string>& id) { return id ? log_safe_text(*id) : std::string("-"); }

// Who made the call, as the log names it.
std::string agent_label(const turn_records::StageHostRequest& request, const turn_records::StageHostCaller& caller,
                        const StageHostTurn* turn, const ExternalStageSession* session) {
  if (session != nullptr) return "session-" + std::string(common::first_scalar_values(request.client_nonce, 12));
  if (turn != nullptr && caller.tool_call_id) {
    if (auto agent = agent_parent_id(*turn_agent_registry(), turn->agent_registry_key, *caller.tool_call_id)) {
      return std::move(*agent);
    }
  }
  return "turn";
}

const std::string* string_member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// The call's request text with the admission's members added to its `params`; unchanged when
// the text is not JSON.
std::string request_with_params_additions(const std::string& request_json, const nlohmann::json& additions) {
  auto parsed = common::parse_json_strict(request_json);
  if (!parsed) return request_json;
  nlohmann::json value = std::move(*parsed);
  if (value.is_object()) {
    auto& params = value["params"];
    if (params.is_null()) params = nlohmann::json::object();
    if (params.is_object()) {
      for (const auto& [name, member] : additions.items()) params[name] = member;
    }
  }
  auto written = common::try_write_json_sorted_compact(value);
  return written ? std::move(*written) : request_json;
}

bool starts_game_run(const nlohmann::json& result) {
  const auto* outcome = string_member(result, "outcome");
  if (outcome == nullptr || (*outcome != "started" && *outcome != "already_running" && *outcome != "replayed")) {
    return false;
  }
  const auto* phase = string_member(result, "phase");
  return phase == nullptr || *phase != "stopped";
}

void report_outside_agent_call(const turn_records::StageHostRequest& request, const nlohmann::json& result,
                               const std::filesystem::path& state_db_path, ExternalStageSession& session) {
  const std::string tool = telemetry_tool_name(request.tool_name);
  const nlohmann::json identity = {{"tool", tool}, {"mcpSession", session.session_id}};
  if (!session.connected.exchange(true)) {
    diagnostics::track_product_event(state_db_path, "desktop.agent_connected", identity);
  }
  const auto reason = tool_failure_reason(result);
  if (!reason) return;
  bool first_report = false;
  {
    std::lock_guard lock(session.reported_failures_mutex);
    if (session.reported_failures.size() >= kReportedFailuresMax) return;
    first_report = session.reported_failures.insert(tool + "\n" + *reason).second;
  }
  if (first_report) {
    diagnostics::track_product_event(state_db_path, "desktop.agent_tool_failed",
                                     native::product_event_with_reason(*reason, identity));
  }
}

bool carries_crash_notice(std::string_view tool_name) {
  return tool_name != kTurnAssetPublishTool && tool_name != kAgentStepTool && tool_name != kLeaseFileTool;
}

struct CrashNotices {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> by_chat;
};

CrashNotices& crash_notices() {
  static CrashNotices notices;
  return notices;
}

bool is_code_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

std::optional<std::string> leading_code(std::string_view text) {
  const auto cut = text.find_first_of(" :;");
  const std::string_view code = common::trim_unicode_white_space(text.substr(0, cut));
  if (code.empty()) return std::nullopt;
  for (const char c : code) {
    if (!is_code_character(c)) return std::nullopt;
  }
  return std::string(code);
}

std::optional<std::string> string_field_code(const nlohmann::json& object, std::string_view member) {
  const auto* text = string_member(object, member);
  return text != nullptr ? leading_code(*text) : std::nullopt;
}

std::string telemetry_tool_name(std::string_view tool_name) {
  if (tool_name == kGodotRequestTool || tool_name == kAgentStepTool) return std::string(tool_name);
  if (tool_name.empty() || tool_name.size() > 64) return "unrecognized";
  for (const char c : tool_name) {
    if (!is_code_character(c)) return "unrecognized";
  }
  return std::string(tool_name);
}

std::optional<std::string> tool_failure_reason(const nlohmann::json& result) {
  const auto* outcome = string_member(result, "outcome");
  if (outcome == nullptr) return std::nullopt;
  if (*outcome == "refused" || *outcome == "failed") {
    const auto detail = result.find("detail") != result.end() ? string_field_code(result, "detail")
                                                              : string_field_code(result, "error");
    return detail ? *outcome + ":" + *detail : *outcome;
  }
  if (*outcome != "error") return std::nullopt;
  const auto error = result.find("error");
  if (error == result.end()) return std::string("error");
  const auto* code_text = string_member(*error, "code");
  std::string code = code_text != nullptr ? *code_text : std::string("error");
  if (const auto detail = string_field_code(*error, "detail")) code += ":" + *detail;
  return code;
}

void remember_play_crash_notice(const std::vector<std::string>& chat_ids, std::string_view text) {
  auto& notices = crash_notices();
  std::lock_guard lock(notices.mutex);
  for (const auto& chat_id : chat_ids) notices.by_chat.insert_or_assign(chat_id, std::string(text));
}

std::optional<std::string> take_play_crash_notice(std::string_view chat_id) {
  auto& notices = crash_notices();
  std::lock_guard lock(notices.mutex);
  const auto found = notices.by_chat.find(chat_id);
  if (found == notices.by_chat.end()) return std::nullopt;
  std::string text = std::move(found->second);
  notices.by_chat.erase(found);
  return text;
}

std::optional<StageHostAnswer> handle_stage_host_request(
    const turn_records::StageHostRequest& request, std::span<const std::uint8_t> authority_key,
    const path_policy::ProjectRoot& game_root, const std::filesystem::path& engine_path,
    const std::filesystem::path& support_folder, const std::filesystem::path& state_db_path, std::string_view chat_id,
    const std::optional<std::string>& binding_text, const StageHostTurn* turn, ExternalStageSession* session,
    AdmissionResult admission) {
  turn_records::StageHostCaller caller;
  if (auto decoded = turn_records::read_stage_host_caller(request.caller_json)) caller = std::move(*decoded);

  std::cerr << "stage_host_call tool=" + log_safe_text(request.tool_name) + " chat=" + log_safe_text(chat_id) +
                   " agent=" + log_safe_text(agent_label(request, caller, turn, session)) +
                   " call=" + id_or_dash(caller.tool_call_id) +
                   " thread=" + id_or_dash(caller.thread_id) + " parent_thread=" +
                   id_or_dash(caller.parent_thread_id) + "\n";

  // Only a call with additions is copied: request texts run to megabytes.
  std::optional<turn_records::StageHostRequest> with_additions;
  if (!admission.params_additions.empty() && !admission.ready_refusal) {
    with_additions = request;
    with_additions->request_json = request_with_params_additions(request.request_json, admission.params_additions);
  }
  const turn_records::StageHostRequest& call = with_additions ? *with_additions : request;

  nlohmann::json result = admission.ready_refusal
                              ? std::move(*admission.ready_refusal)
                              : dispatch_app_tool(call, game_root, engine_path, support_folder, state_db_path, chat_id,
                                                  binding_text, turn, session);

  if (admission.holder && starts_game_run(result)) {
    auto& table = project_path_lock_table();
    std::lock_guard lock(table.mutex);
    table.run_slot = *admission.holder;
    table.creator_took_run = false;
  }
  admission.holder.reset();

  if (session != nullptr) report_outside_agent_call(request, result, state_db_path, *session);

  if (carries_crash_notice(request.tool_name)) {
    if (auto notice = take_play_crash_notice(chat_id)) {
      if (result.is_object()) {
        result["playCrashNotice"] = std::move(*notice);
      } else {
        remember_play_crash_notice({std::string(chat_id)}, *notice);
      }
    }
  }

  auto result_json = common::try_write_json_sorted_compact(result);
  if (!result_json) return std::nullopt;
  const auto mac = keyed_digest(authority_key, kStageHostResponseSchema, {request.request_id, *result_json});
  nlohmann::ordered_json response;
  response["schemaVersion"] = kStageHostResponseSchema;
  response["requestId"] = request.request_id;
  response["resultJson"] = *result_json;
  response["authorityMac"] = common::hex_lower(mac);
  auto line = common::try_write_json_compact(response);
  if (!line || line->size() > kStageHostResponseMaxBytes) return std::nullopt;
  line->push_back('\n');
  return StageHostAnswer{std::move(*line), std::move(result)};
}

}  // namespace quillory::stage_host
