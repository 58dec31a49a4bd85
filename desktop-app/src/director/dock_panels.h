#pragma once
// The dock panel to open for a chat when the engine editor's dock next shows it: a process-wide
// table from chat id to panel text, filled by one command and emptied by another.

#include <optional>
#include <string>

#include "common/result.h"

namespace quillory::director {

// Stores `panel` for `chat_id`, replacing what was waiting; answers null to the interface.
common::Result<void> set_pending_dock_panel(std::string chat_id, std::string panel);

// Removes and answers the panel waiting for `chat_id`, or none.
std::optional<std::string> take_pending_dock_panel_entry(const std::string& chat_id);

}  // namespace quillory::director
