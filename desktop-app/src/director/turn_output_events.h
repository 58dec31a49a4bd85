#pragma once
// The one handler of a turn's coordinator events: the turn's output loop and the pipe drain
// after the coordinator ended both hand every event here, in line order, so a line applies the
// same way whenever it is read.

#include "director/coordinator_stream.h"
#include "director/turn_output_state.h"

namespace quillory::director {

// Tool steps, asks, streamed text pieces, stalls, usage limits, thread ids and launch facts go
// to their consumers; an event that carries nothing is skipped. Streamed text is only gathered
// here: the turn writes it when it flushes its text. Never fails.
void apply_turn_output_event(TurnOutputState& state, const CoordinatorEnvelopeEvent& event);

}  // namespace quillory::director
