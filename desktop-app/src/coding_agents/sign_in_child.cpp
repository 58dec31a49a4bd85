#include "coding_agents/sign_in_child.h"

namespace quillory::coding_agents {

SignInChildWait wait_for_sign_in_child(std::chrono::nanoseconds) { return SignInChildWait::not_built; }

}  // namespace quillory::coding_agents
