#include "coding_agents/sign_in_child.h"

namespace quillory::coding_agents {

bool wait_for_sign_in_child(std::chrono::nanoseconds) { return true; }

}  // namespace quillory::coding_agents
