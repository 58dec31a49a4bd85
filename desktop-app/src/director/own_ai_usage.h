#pragma once
// The usage windows of the user's own AI account as the coordinator last reported them, kept
// per provider in the settings for the chat snapshot. A report may name only some windows, so
// older windows it does not mention stay until they reset.

#include "director/coordinator_stream.h"
#include "director/turn_output_state.h"

namespace quillory::director {

// Stores the limits event's record for its provider ("claude" or "chatgpt") with the stored
// windows carried over, and counts a change. A failure is written to standard error as
// "director_own_ai_usage_not_saved:<error>"; the turn goes on either way.
void save_own_ai_usage(TurnOutputState& state, const LimitsEvent& event);

}  // namespace quillory::director
