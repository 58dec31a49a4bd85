#pragma once
// The outside coding agent's sign-in child process, as far as the program's exit waits for it.

#include <chrono>

namespace quillory::coding_agents {

// When a sign-in child runs, asks it to stop and waits for it at most `limit`; true when none
// runs or it ended, false when it outlived the wait. This build starts no sign-in child, so
// none is ever running.
bool wait_for_sign_in_child(std::chrono::nanoseconds limit);

}  // namespace quillory::coding_agents
