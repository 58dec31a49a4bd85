#pragma once
// The coordinator's questions to the user, shown in the turn's chat: one system message per
// request id ("QUILLORY_ASK:" and the ask as JSON), rewritten when the same request comes again.
// A newly posted ask draws the user's attention through the hook the application installs at
// start-up. The answer goes back through the director's own command, not through here.

#include <functional>

#include "director/coordinator_stream.h"
#include "director/turn_output_state.h"

namespace quillory::director {

// Called with no arguments after a new ask message was posted. The first hook installed stays
// for the process; later ones are dropped uncalled.
using AskPostedHook = std::function<void()>;
void install_ask_posted_hook(AskPostedHook hook);

// Posts or rewrites the ask's message. Never fails the turn: a stopped turn writes nothing,
// and a failed write is logged as "director_ask_not_posted:<error>"; either way the ask is not
// shown, the hook is not called and the next ask with the same id tries again.
void handle_coordinator_ask(TurnOutputState& state, const AskEvent& ask);

// Tests only: removes the installed hook.
void reset_ask_posted_hook_for_tests();

}  // namespace quillory::director
