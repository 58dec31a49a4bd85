#include "director/turn_tool_events.h"

#include <optional>
#include <string>

#include "director/agent_file_leases.h"
#include "stage_host/project_path_locks.h"
#include "director/turn_chat_write.h"
#include "director/turn_preparation.h"
#include "local_state/messages.h"
#include "stage_host/chat_pictures.h"

namespace quillory::director {
namespace {

using turn_records::CoordinatorToolCall;
using turn_records::ToolCallStatus;

constexpr std::string_view app_tool_prefix = "mcp__quillory_";

// The short name of one of the app's own tools ("mcp__quillory_<server>__<tool>").
std::optional<std::string> app_tool_name(std::string_view tool) {
  if (!tool.starts_with(app_tool_prefix)) return std::nullopt;
  const std::string_view rest = tool.substr(app_tool_prefix.size());
  const std::size_t separator = rest.find("__");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view name = rest.substr(separator + 2);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

bool is_sub_agent(const CoordinatorToolCall& event) { return event.agent && !event.agent->is_command; }

bool has_ended(const CoordinatorToolCall& event) {
  return event.status == ToolCallStatus::done || event.status == ToolCallStatus::failed;
}

void write_call_message(TurnOutputState& state, const CoordinatorToolCall& event, const std::string& record) {
  const auto known = state.tool_messages.find(event.call_id);
  if (known != state.tool_messages.end()) {
    const auto written = write_turn_chat(state, [&](local_state::LocalStateConnection& connection) {
      return local_state::update_system_message_content(connection, state.chat_id, known->second, record);
    });
    if (written && *written) ++state.changes;
    return;
  }
  const auto inserted = write_turn_chat(state, [&](local_state::LocalStateConnection& connection) {
    return local_state::insert_chat_message(connection, state.chat_id, "system", record);
  });
  if (inserted && *inserted) {
    state.tool_messages.insert_or_assign(event.call_id, (*inserted)->id);
    ++state.changes;
  }
}

}  // namespace

bool is_bookkeeping_tool(std::string_view tool) {
  return tool == "engine_plan" || tool == "engine_retry" || tool == "engine_reasoning";
}

void apply_tool_event(TurnOutputState& state, const CoordinatorToolCall& event) {
  const bool bookkeeping = is_bookkeeping_tool(event.tool);
  const std::string& turn_key = state.turn.turn_key;

  if (!bookkeeping && !state.first_action_seen) {
    state.first_action_seen = true;
    stamp_turn_first_action(turn_key);
  }
  if (!state.first_app_tool) state.first_app_tool = app_tool_name(event.tool);
  if (!bookkeeping) state.live_tool_records.insert_or_assign(event.call_id, event);

  const std::optional<std::string> role = is_sub_agent(event) ? event.agent->role : std::nullopt;
  record_agent_call(turn_key, event.call_id, event.parent_call_id, role);
  // A sub-agent that ended lets go of what it claimed, and whoever waits on those files wakes.
  if (is_sub_agent(event) && has_ended(event)) stage_host::release_global_claim("turn-" + turn_key, event.call_id);

  if (event.tool == "file_change" && event.status == ToolCallStatus::done) apply_file_change_leases(state, event);

  if (has_ended(event)) {
    if (auto picture = stage_host::take_chat_picture(state.chat_id, event.tool)) {
      state.pictures.insert_or_assign(event.call_id, std::move(*picture));
    }
  }
  std::optional<turn_records::ToolPicture> picture;
  if (const auto kept = state.pictures.find(event.call_id); kept != state.pictures.end()) picture = kept->second;
  const std::string record = turn_records::format_coordinator_action_message(event, picture);

  write_call_message(state, event, record);
}

}  // namespace quillory::director
