#pragma once
// The steps the coordinator's agents take (tool calls, sub-agents, commands), as the turn's
// chat shows them: one system message per call, made at the call's first event and rewritten
// at every later one, with the picture the step took. Besides the chat, each event keeps the
// turn's first-action milestone, the call's live record, the turn's agent call tree, the claims
// of finished sub-agents and the leases of reported file changes up to date.

#include <string_view>

#include "director/agent_calls.h"
#include "director/turn_output_state.h"
#include "turn_records/chat_content.h"

namespace quillory::director {

// The coordinator's own bookkeeping steps: never an action of the turn, no live record.
[[nodiscard]] bool is_bookkeeping_tool(std::string_view tool);

// Applies one tool event, in arrival order. Nothing fails: a write that is refused or skipped
// (the turn was stopped) leaves the chat as it was, and the call's next event tries again.
void apply_tool_event(TurnOutputState& state, const turn_records::CoordinatorToolCall& event);

}  // namespace quillory::director
