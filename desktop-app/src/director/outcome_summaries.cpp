#include "director/outcome_summaries.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>

#include "common/text.h"
#include "path_policy/project_root.h"
#include "platform/clock.h"
#include "project_stage/unbuilt_scaffold.h"

namespace quillory::director {

namespace {

int standing_rank(std::string_view standing) {
  if (standing == "inspect") return 1;
  if (standing == "native") return 2;
  if (standing == "stage") return 3;
  return 0;
}

int severity_rank(std::string_view severity) {
  if (severity == "advisory") return 1;
  if (severity == "inspect_only") return 2;
  if (severity == "blocking") return 3;
  return 0;
}

std::optional<std::string> step_reason(const turn_records::CoordinatorToolCall& step) {
  if (step.reason) return step.reason;
  if (!step.exit_code) return std::nullopt;
  const std::int64_t code = *step.exit_code;
  if (code >= 0) return "exit_" + std::to_string(code);
  // Negated in unsigned arithmetic, so the smallest 64-bit value stays exact.
  return "exit_neg" + std::to_string(0 - static_cast<std::uint64_t>(code));
}

std::uint64_t ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

bool project_still_unbuilt(bool produced_brief, bool produced_build, std::string_view project_folder,
                           const std::optional<path_policy::FilesystemIdentity>& expected) {
  if (!produced_brief || !produced_build) return false;
  auto root = path_policy::open_project_root(project_folder, expected);
  if (!root) return false;
  auto scaffold = project_stage::check_unbuilt_scaffold(*root);
  return scaffold && scaffold->has_value();
}

std::string standing_word(std::string_view text) {
  const bool word = !text.empty() && text.size() <= 32 &&
                    std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
  return word ? std::string(text) : std::string("unknown");
}

std::optional<std::string> project_standing_step_down(std::string_view before, std::string_view after) {
  const int before_rank = standing_rank(before);
  if (before_rank == 0 || standing_rank(after) >= before_rank) return std::nullopt;
  return standing_word(before) + "_to_" + standing_word(after);
}

std::optional<std::string> first_blocking_finding(const native::ProjectCompatibilityScan& scan) {
  for (const auto& finding : scan.report.findings) {
    if (severity_rank(finding.severity) > severity_rank("advisory")) return finding.id;
  }
  if (scan.report.capability == "native") return std::string("stage.metadata_absent");
  return std::nullopt;
}

std::vector<FailedStepGroup> failed_step_groups(const std::vector<turn_records::CoordinatorToolCall>& steps) {
  using GroupKey = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>,
                              std::optional<std::string>, std::optional<std::string>>;
  std::map<GroupKey, std::uint64_t> counts;
  for (const auto& step : steps) {
    if (step.status != turn_records::ToolCallStatus::failed) continue;
    if (step.code == "file_change_declined") continue;
    ++counts[GroupKey(step.tool, step.code, step_reason(step), step.argument, step.file_kind)];
  }
  std::vector<FailedStepGroup> groups;
  groups.reserve(counts.size());
  for (const auto& [key, count] : counts) {
    const auto& [tool, code, reason, argument, file_kind] = key;
    groups.push_back(FailedStepGroup{tool, code, reason, argument, file_kind, count});
  }
  std::ranges::stable_sort(groups, std::greater{}, &FailedStepGroup::count);
  if (groups.size() > kFailedStepGroupLimit) groups.resize(kFailedStepGroupLimit);
  return groups;
}

std::vector<engine_agent::FailedStepItem> failed_step_items(
    const std::vector<turn_records::CoordinatorToolCall>& steps) {
  std::vector<engine_agent::FailedStepItem> items;
  for (const auto& step : steps) {
    if (step.status != turn_records::ToolCallStatus::failed) continue;
    if (auto item = engine_agent::failed_step_item(step)) items.push_back(std::move(*item));
  }
  return items;
}

std::vector<AgentFileChange> changed_files_by_agent(const std::vector<turn_records::CoordinatorToolCall>& steps) {
  std::vector<AgentFileChange> changes;
  for (const auto& step : steps) {
    if (step.status != turn_records::ToolCallStatus::done || step.tool != "file_change") continue;
    std::string agent;
    if (step.parent_call_id) {
      const auto parent = std::ranges::find(steps, *step.parent_call_id, &turn_records::CoordinatorToolCall::call_id);
      if (parent == steps.end()) {
        agent = "Agent";
      } else if (parent->agent && parent->agent->role) {
        agent = *parent->agent->role;
      }
    }
    if (!step.output) continue;
    for (const auto line : common::split_lines(*step.output)) {
      const std::string_view trimmed = common::trim_unicode_white_space(line);
      if (!trimmed.empty()) changes.push_back(AgentFileChange{agent, std::string(trimmed)});
    }
  }
  return changes;
}

nlohmann::ordered_json turn_usage_properties(std::string_view provider_kind,
                                             const std::optional<turn_records::CoordinatorTurnLiveState>& evidence,
                                             const std::optional<std::string>& continued_thread_id) {
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  properties["ownAi"] = std::string(provider_kind);
  if (!evidence) return properties;
  if (evidence->asks) properties["asks"] = runtime::write_coordinator_asks_evidence(*evidence->asks);
  if (evidence->agents) {
    properties["subagents"] = evidence->agents->started;
    properties["backgroundTasks"] = evidence->agents->background;
  }
  if (evidence->connector_tool_calls) {
    nlohmann::ordered_json calls = nlohmann::ordered_json::object();
    for (const auto& [name, count] : *evidence->connector_tool_calls) calls[name] = count;
    properties["connectorToolCalls"] = std::move(calls);
  }
  if (evidence->thread) {
    properties["thread"] = *evidence->thread;
    properties["contextLost"] = continued_thread_id.has_value() && *evidence->thread != "resumed";
  }
  return properties;
}

nlohmann::json build_turn_timing_properties(const TurnTiming& timing) {
  const auto now = platform::clock().now();
  nlohmann::json properties = nlohmann::json::object();
  properties["elapsedMs"] = ms_between(timing.started, now);
  if (timing.first_text) properties["firstTextMs"] = ms_between(timing.started, *timing.first_text);
  if (timing.first_action) properties["firstActionMs"] = ms_between(timing.started, *timing.first_action);
  for (const auto& milestone : timing.milestones) properties[milestone.name + "Ms"] = ms_between(timing.started, milestone.at);
  return properties;
}

std::optional<nlohmann::json> turn_timing_properties(std::string_view turn_key) {
  auto timing = turn_timing(turn_key);
  if (!timing) return std::nullopt;
  return build_turn_timing_properties(*timing);
}

}  // namespace quillory::director
