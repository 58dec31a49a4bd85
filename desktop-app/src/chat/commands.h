#pragma once
// The chat commands this module registers: the application snapshot, the dock panel a chat
// waits for, and the stored answer to closing the program during a turn. What they need of the
// program's managed state comes through calls the program provides at start-up.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "director/editor_dock.h"

namespace quillory::dispatch {
struct CommandCall;
class Dispatcher;
}  // namespace quillory::dispatch

namespace quillory::chat {

// What the chat commands ask of the program around them.
struct ChatCommandHooks {
  // The state database path of the call's managed application state; the failure is the text
  // the call is answered with (a state that is not managed).
  std::function<common::Result<std::filesystem::path>(const dispatch::CommandCall& call)> database_path;
  // The application support folder, when the program has one.
  std::function<std::optional<std::filesystem::path>(const dispatch::CommandCall& call)> support_folder;
  // The editor dock record of the call's application state, when there is one.
  std::function<std::shared_ptr<const director::EditorDockSlot>(const dispatch::CommandCall& call)> editor_dock;
  // Run once, after the first full snapshot of the process was built (successfully or not).
  std::function<void()> first_full_snapshot_served;
};

// Stores the close-during-turn answer ("keep" or "quit" exactly; any other text removes it)
// and answers what reads back: "ask", "keep" or "quit". Database errors unchanged.
[[nodiscard]] common::Result<std::string> set_close_during_turn_body(const std::filesystem::path& db_path,
                                                                     std::string_view choice);

// Registers app_snapshot, set_pending_dock_panel and set_close_during_turn.
void register_commands(dispatch::Dispatcher& dispatcher, ChatCommandHooks hooks);

}  // namespace quillory::chat
