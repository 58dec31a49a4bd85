#pragma once
// The engine editor's work saved before the application exits.

#include <optional>

namespace quillory::agent_launch {

// On an exit request (with its code, when it has one): true when a save of the engine editor's
// work has been started, which asks for the exit again itself when done; the request is then
// held. This build hosts no engine editor, so nothing is ever saved first.
bool save_editor_on_app_exit(std::optional<int> exit_code);

}  // namespace quillory::agent_launch
