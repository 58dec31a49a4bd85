#pragma once
// Sync interface commands of the shell that each do one short thing on a process-wide table or
// on compiled-in facts: cancelling a folder check, taking the dock panel waiting for a chat,
// cancelling a chat's director asset search, and the about facts.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::dispatch {
class Dispatcher;
}  // namespace quillory::dispatch

namespace quillory::lib {

// The commit the program was built from: 40 lowercase hexadecimal digits.
std::string_view build_commit_id();

// Sets the cancel flag of the folder check registered under `check_id`; null.
common::Result<void> cancel_folder_check(std::string check_id);
// The dock panel waiting for the chat, removed from the table; null when none waits.
std::optional<std::string> take_pending_dock_panel(std::string chat_id);
// Ends the chat's director asset search (its running search stops at its next look); null.
common::Result<void> cancel_director_asset_search(std::string chat_id);
// {"version", "commit", "os"}: "3.7.8", the build's commit id, and the operating system's name
// with its version text, or null when that could not be read.
nlohmann::ordered_json about_app();

// Registers the commands above.
void register_shell_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quillory::lib
