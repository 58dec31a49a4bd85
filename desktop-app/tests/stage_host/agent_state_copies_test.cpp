// The copies of the agents' holds and game runs the application snapshot shows.

#include "stage_host/agent_state_copies.h"

#include <gtest/gtest.h>

#include <mutex>

#include "stage_host/project_path_locks.h"

namespace quillory::stage_host {
namespace {

using namespace std::chrono_literals;

PathLockHolder agent(std::string chat, std::optional<std::string> tag) {
  return PathLockHolder{"turn-" + chat, chat, "Builder", "agent", std::move(tag), nullptr};
}

TEST(AgentStateCopies, HoldsOfAgentsByChatAndCallAndTheRunWhileWatched) {
  const std::string space = "/games/copies-test";
  ASSERT_TRUE(acquire_project_path_locks(space, {"res://b.gd", "res://a.gd"}, agent("chat_1", "call_7"), {}, 0s,
                                         [] { return false; }));
  ASSERT_TRUE(acquire_project_path_locks(space, {"res://main.tscn"}, agent("chat_2", std::nullopt), {}, 0s,
                                         [] { return false; }));
  EXPECT_EQ(agent_holds_snapshot(), (AgentHolds{{"chat_1", {{"call_7", {"res://a.gd", "res://b.gd"}}}}}));

  EXPECT_TRUE(agent_runs_snapshot(true).empty());
  {
    auto& table = project_path_lock_table();
    std::lock_guard lock(table.mutex);
    table.run_slot = agent("chat_1", "call_7");
  }
  EXPECT_EQ(agent_runs_snapshot(true), (AgentRuns{{"chat_1", {{"call_7", "playing"}}}}));
  EXPECT_TRUE(agent_runs_snapshot(false).empty());
  {
    auto& table = project_path_lock_table();
    std::lock_guard lock(table.mutex);
    table.creator_took_run = true;
  }
  EXPECT_EQ(agent_runs_snapshot(true), (AgentRuns{{"chat_1", {{"call_7", "stopped"}}}}));
  release_global_claim("turn-chat_1", std::nullopt);
  EXPECT_TRUE(agent_holds_snapshot().empty());
  EXPECT_TRUE(agent_runs_snapshot(true).empty());
}

}  // namespace
}  // namespace quillory::stage_host
