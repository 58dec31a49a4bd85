#include "turn_records/chat_content.h"

#include "common/json.h"
#include "platform/path_lookup.h"

namespace quillory::turn_records {

std::string_view tool_call_status_word(ToolCallStatus status) {
  switch (status) {
    case ToolCallStatus::running: return "running";
    case ToolCallStatus::done: return "done";
    case ToolCallStatus::failed: break;
  }
  return "failed";
}

std::string format_coordinator_action_message(const CoordinatorToolCall& call,
                                              const std::optional<ToolPicture>& picture) {
  // nlohmann::json keeps object keys sorted by their bytes, which is the message's order.
  nlohmann::json out = nlohmann::json::object();
  out["callId"] = call.call_id;
  out["tool"] = call.tool;
  out["status"] = tool_call_status_word(call.status);
  if (call.code) out["code"] = *call.code;
  if (call.detail && !call.detail->empty()) out["detail"] = *call.detail;
  if (call.status == ToolCallStatus::failed) {
    if (call.reason) out["reason"] = *call.reason;
    if (call.argument) out["argument"] = *call.argument;
    if (call.file_kind) out["fileKind"] = *call.file_kind;
  }
  if (picture) out["picture"] = {{"sha256", picture->sha256}, {"width", picture->width}, {"height", picture->height}};
  if (call.output && !call.output->empty()) out["output"] = *call.output;
  if (call.exit_code) out["exitCode"] = *call.exit_code;
  if (call.diff && !call.diff->empty()) out["diff"] = *call.diff;
  if (call.run_errors) {
    nlohmann::json errors = {{"count", call.run_errors->count}};
    if (call.run_errors->first) errors["first"] = *call.run_errors->first;
    out["runErrors"] = std::move(errors);
  }
  if (call.parent_call_id) out["parentCallId"] = *call.parent_call_id;
  if (call.agent) {
    const AgentActivity& agent = *call.agent;
    nlohmann::json written = nlohmann::json::object();
    if (agent.is_command) written["kind"] = "command";
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"role", &agent.role}, {"task", &agent.task},     {"prompt", &agent.prompt},
        {"live", &agent.live}, {"report", &agent.report}, {"model", &agent.model}};
    for (const auto& [key, text] : texts) {
      if (*text) written[key] = **text;
    }
    if (agent.background) written["background"] = true;
    if (agent.stopped) written["stopped"] = true;
    if (agent.waiting) written["waiting"] = true;
    if (agent.steps) written["steps"] = *agent.steps;
    if (agent.ms) written["ms"] = *agent.ms;
    out["agent"] = std::move(written);
  }
  return std::string(kActionMessagePrefix) + common::write_json_sorted_compact(out);
}

namespace {

void append_optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    common::append_json_string(out, *text);
  } else {
    out.append("null");
  }
}

}  // namespace

std::string format_coordinator_ask_message(std::string_view request_id_text,
                                           const std::vector<CoordinatorAskQuestionEnvelope>& questions) {
  // Written directly, keys in their sorted order: an ask is formed for every ask line the turn
  // accepts.
  std::string out(kAskMessagePrefix);
  out.append(R"({"questions":[)");
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const CoordinatorAskQuestionEnvelope& question = questions[i];
    if (i > 0) out.push_back(',');
    out.append(R"({"detail":)");
    append_optional_string(out, question.detail);
    out.append(R"(,"header":)");
    append_optional_string(out, question.header);
    out.append(R"(,"key":)");
    common::append_json_string(out, question.key);
    out.append(R"(,"options":[)");
    for (std::size_t k = 0; k < question.options.size(); ++k) {
      if (k > 0) out.push_back(',');
      out.append(R"({"description":)");
      common::append_json_string(out, question.options[k].description);
      out.append(R"(,"label":)");
      common::append_json_string(out, question.options[k].label);
      out.push_back('}');
    }
    out.append(R"(],"question":)");
    common::append_json_string(out, question.question);
    out.push_back('}');
  }
  out.append(R"(],"requestId":)");
  common::append_json_string(out, request_id_text);
  out.push_back('}');
  return out;
}

nlohmann::json write_turn_result_payload(const TurnResultPayload& payload) {
  nlohmann::json out = nlohmann::json::object();
  out["assistantText"] = payload.assistant_text;
  out["threadId"] = payload.thread_id;
  out["stageResult"] = payload.stage_result;
  out["changeReach"] = payload.change_reach ? nlohmann::json(*payload.change_reach) : nlohmann::json(nullptr);
  out["nextSteps"] = payload.next_steps;
  out["playWhenDone"] = payload.play_when_done;
  out["brief"] = payload.brief;
  if (payload.launch_step) out["launchStep"] = *payload.launch_step;
  out["projectFindingsAdded"] =
      payload.project_findings_added ? nlohmann::json(*payload.project_findings_added) : nlohmann::json(nullptr);
  if (payload.scripts_unloadable) out["scriptsUnloadable"] = *payload.scripts_unloadable;
  if (payload.video_retry) out["videoRetry"] = *payload.video_retry;
  out["processProof"] = {{"reapedPids", payload.process_proof.reaped_pids},
                         {"ownedPids", payload.process_proof.owned_pids}};
  return out;
}

nlohmann::ordered_json write_connector_entry(const ConnectorEntry& entry) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = entry.id;
  out["name"] = entry.name;
  out["url"] = entry.url;
  out["credential"] = entry.credential;
  if (entry.repository) out["repository"] = *entry.repository;
  return out;
}

nlohmann::ordered_json write_held_path_entry(const HeldPathEntry& entry) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = entry.path;
  out["heldBy"] = entry.held_by;
  return out;
}

nlohmann::ordered_json write_own_ai_usage_window(const CoordinatorOwnAiUsageWindow& window) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["minutes"] = window.minutes ? nlohmann::ordered_json(*window.minutes) : nlohmann::ordered_json(nullptr);
  out["scope"] = window.scope ? nlohmann::ordered_json(*window.scope) : nlohmann::ordered_json(nullptr);
  out["usedPercent"] = window.used_percent ? nlohmann::ordered_json(*window.used_percent) : nlohmann::ordered_json(nullptr);
  out["resetsAt"] = window.resets_at ? nlohmann::ordered_json(*window.resets_at) : nlohmann::ordered_json(nullptr);
  out["limiting"] = window.limiting;
  return out;
}

std::string mark_project_folder_missing(std::string_view error, std::string_view project_folder) {
  constexpr std::string_view kMark = "project_folder_missing";
  if (error.starts_with(kMark)) return std::string(error);
  if (platform::read_path_facts(project_folder)) return std::string(error);
  return std::string(kMark).append(":").append(error);
}

}  // namespace quillory::turn_records
