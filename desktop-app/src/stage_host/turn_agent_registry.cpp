#include "stage_host/turn_agent_registry.h"

#include <utility>

namespace quillory::stage_host {

const std::shared_ptr<TurnAgentRegistry>& turn_agent_registry() {
  static const std::shared_ptr<TurnAgentRegistry> registry = std::make_shared<TurnAgentRegistry>();
  return registry;
}

void register_turn_agent(TurnAgentRegistry& registry, std::string_view turn_key, std::string_view agent_id,
                         std::optional<std::string> parent_id, std::optional<std::string> name) {
  std::lock_guard lock(registry.mutex);
  auto turn = registry.turns.find(turn_key);
  if (turn == registry.turns.end()) turn = registry.turns.emplace(std::string(turn_key), decltype(turn->second){}).first;
  auto agent = turn->second.find(agent_id);
  if (agent == turn->second.end()) agent = turn->second.emplace(std::string(agent_id), TurnAgentRecord{}).first;
  agent->second.parent_id = std::move(parent_id);
  if (name) agent->second.name = std::move(name);
}

void register_turn_agent(std::string_view turn_key, std::string_view agent_id, std::optional<std::string> parent_id,
                         std::optional<std::string> name) {
  register_turn_agent(*turn_agent_registry(), turn_key, agent_id, std::move(parent_id), std::move(name));
}

}  // namespace quillory::stage_host
