#pragma once
// The agents the coordinator has reported for each director turn: for every id (a tool call or
// an agent) the agent above it and, for agents, a name. The turn pipe reads it to learn on
// whose behalf a tool call arrives; the coordinator's reports are the only writers.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::stage_host {

struct TurnAgentRecord {
  std::optional<std::string> parent_id;  // none for the calls of the turn's main agent
  std::optional<std::string> name;
};

struct TurnAgentRegistry {
  std::mutex mutex;
  // turn key -> id -> record; guarded by `mutex`.
  std::map<std::string, std::map<std::string, TurnAgentRecord, std::less<>>, std::less<>> turns;
};

// The registry of this process, made on first use and kept until exit.
[[nodiscard]] const std::shared_ptr<TurnAgentRegistry>& turn_agent_registry();

// Adds or updates `agent_id` under `turn_key` in `registry`: the parent always, the name only
// when one is given.
void register_turn_agent(TurnAgentRegistry& registry, std::string_view turn_key, std::string_view agent_id,
                         std::optional<std::string> parent_id, std::optional<std::string> name);
// The same in the registry of this process.
void register_turn_agent(std::string_view turn_key, std::string_view agent_id, std::optional<std::string> parent_id,
                         std::optional<std::string> name);

}  // namespace quillory::stage_host
