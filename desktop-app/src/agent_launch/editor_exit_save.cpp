#include "agent_launch/editor_exit_save.h"

namespace quillory::agent_launch {

bool save_editor_on_app_exit(std::optional<int>) { return false; }

}  // namespace quillory::agent_launch
