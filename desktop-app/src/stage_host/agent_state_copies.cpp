#include "stage_host/agent_state_copies.h"

#include <mutex>

#include "stage_host/project_path_locks.h"

namespace quillory::stage_host {

namespace {

bool names_an_agent(const PathLockHolder& holder) {
  return !holder.chat_id.empty() && holder.tag.has_value() && !holder.tag->empty();
}

}  // namespace

AgentHolds agent_holds_snapshot() {
  AgentHolds holds;
  auto& table = project_path_lock_table();
  std::lock_guard lock(table.mutex);
  for (const auto& [key, hold] : table.path_holds) {
    if (!names_an_agent(hold.holder)) continue;
    holds[hold.holder.chat_id][*hold.holder.tag].push_back(hold.display_path);
  }
  return holds;
}

AgentRuns agent_runs_snapshot(bool presence_watch_armed) {
  AgentRuns runs;
  if (!presence_watch_armed) return runs;
  auto& table = project_path_lock_table();
  std::lock_guard lock(table.mutex);
  if (!table.run_slot || !names_an_agent(*table.run_slot)) return runs;
  runs[table.run_slot->chat_id][*table.run_slot->tag] = table.creator_took_run ? "stopped" : "playing";
  return runs;
}

}  // namespace quillory::stage_host
