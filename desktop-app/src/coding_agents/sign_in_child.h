#pragma once
// The outside coding agent's sign-in child process, as far as the program's exit waits for it.

#include <chrono>

namespace quillory::coding_agents {

enum class SignInChildWait {
  none_running,  // no sign-in child was running
  ended,         // it ended within the wait
  outlived,      // it still runs after the wait
  not_built,     // this build cannot start or follow a sign-in child
};

// When a sign-in child runs, asks it to stop and waits for it at most `limit`. This build has
// no sign-in child supervision yet and answers not_built without waiting.
SignInChildWait wait_for_sign_in_child(std::chrono::nanoseconds limit);

}  // namespace quillory::coding_agents
