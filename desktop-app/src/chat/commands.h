#pragma once
// The chat commands this module registers: the dock panel a chat waits for, and the stored
// answer to closing the program during a turn. The database path comes from the program's
// managed state through a call the program provides at start-up.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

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
};

// Stores the close-during-turn answer ("keep" or "quit" exactly; any other text removes it)
// and answers what reads back: "ask", "keep" or "quit". Database errors unchanged.
[[nodiscard]] common::Result<std::string> set_close_during_turn_body(const std::filesystem::path& db_path,
                                                                     std::string_view choice);

// Registers set_pending_dock_panel and set_close_during_turn.
void register_commands(dispatch::Dispatcher& dispatcher, ChatCommandHooks hooks);

}  // namespace quillory::chat
