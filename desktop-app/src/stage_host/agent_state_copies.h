#pragma once
// Copies of what the agents hold in the project path lock table, for the interface's picture of
// the chats: each copy is taken under the table's lock and owns its texts, so the caller never
// holds the lock while it works with them.

#include <map>
#include <string>
#include <vector>

namespace quillory::stage_host {

// Chat id -> the agent's call id -> the display paths it holds, in path order.
using AgentHolds = std::map<std::string, std::map<std::string, std::vector<std::string>>>;
// Chat id -> the agent's call id -> "playing", or "stopped" once the creator took the run over.
using AgentRuns = std::map<std::string, std::map<std::string, std::string>>;

// The current holds of agents within a chat's turn (holders with a chat and an agent tag).
[[nodiscard]] AgentHolds agent_holds_snapshot();

// The game run an agent started, only while the desktop presence watch is armed; otherwise,
// and when no agent's run is up, empty.
[[nodiscard]] AgentRuns agent_runs_snapshot(bool presence_watch_armed);

}  // namespace quillory::stage_host
