#include "stage_host/project_path_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/clock.h"
#include "platform/process_info.h"
#include "support/child_process.h"

namespace quillory::stage_host {
namespace {

using namespace std::chrono_literals;

PathLockHolder holder(std::string key, std::string chat, std::string label = "the creator",
                      std::optional<std::string> tag = std::nullopt) {
  return PathLockHolder{std::move(key), std::move(chat), std::move(label), "creator", std::move(tag), nullptr};
}

common::Result<void> claim(std::string_view space, const std::string& path, const PathLockHolder& who,
                           std::chrono::nanoseconds deadline = 0s, std::vector<std::string> accepted = {}) {
  return acquire_project_path_locks(space, {path}, who, accepted, deadline, [] { return false; });
}

std::string error_of(const common::Result<void>& result) { return result ? "<ok>" : result.error().text(); }

// A namespace of its own per test: the table is the process's one table.
std::string unique_space() {
  static std::atomic<int> next{0};
  return "/games/locks-test-" + std::to_string(next++);
}

TEST(NormalizeLockPath, OneKeyPerFileAndNoneForOtherSchemes) {
  struct Case {
    std::string text;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"res://scenes/main.tscn", "scenes/main.tscn"},
      {"  Scenes\\Main.tscn ", "Scenes/Main.tscn"},  // names keep their case on this platform
      {"//./player.gd", "player.gd"},
      {"res:///./a/b.txt", "a/b.txt"},
      {"", std::nullopt},
      {"res://", std::nullopt},
      {"./", std::nullopt},
      {"user://x.cfg", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path = normalize_lock_path(c.text);
    ASSERT_EQ(path.has_value(), c.key.has_value()) << c.text;
    if (path) {
      EXPECT_EQ(path->key, *c.key) << c.text;
      EXPECT_EQ(path->display, "res://" + *c.key) << c.text;
    }
  }
}

TEST(ProjectPathLocks, SecondClaimantWaitsUntilTheFirstReleases) {
  const std::string space = unique_space();
  ASSERT_TRUE(claim(space, "res://GAME-BRIEF.md", holder("creator-chat_a", "chat_a")));

  std::promise<void> waiting;
  std::atomic<bool> signalled{false};
  auto second = std::async(std::launch::async, [&] {
    return acquire_project_path_locks(space, {"res://GAME-BRIEF.md"}, holder("creator-chat_b", "chat_b"), {}, 45s,
                                      [&] {
                                        if (!signalled.exchange(true)) waiting.set_value();
                                        return false;
                                      });
  });
  // The give-up test runs with the table locked, just before the claimant sleeps on it: the
  // release below can only get the lock once the second claimant is waiting.
  waiting.get_future().wait();
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
  release_global_claim("creator-chat_a", std::nullopt);
  EXPECT_EQ(error_of(second.get()), "<ok>");

  auto& table = project_path_lock_table();
  std::lock_guard lock(table.mutex);
  const auto& hold = table.path_holds.at({space, "GAME-BRIEF.md"});
  EXPECT_EQ(hold.holder.holder_key, "creator-chat_b");
  table.path_holds.erase({space, "GAME-BRIEF.md"});
}

TEST(ProjectPathLocks, ClaimantGivesUpAtTheDeadlineWithTheHoldersLabel) {
  const std::string space = unique_space();
  ASSERT_TRUE(claim(space, "res://GAME-BRIEF.md", holder("creator-chat_a", "chat_a")));
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  const auto started = fake.now();

  auto second = std::async(std::launch::async, [&] {
    return claim(space, "res://GAME-BRIEF.md", holder("creator-chat_b", "chat_b"), 45s);
  });
  EXPECT_EQ(error_of(second.get()),
            "file_held_by_another_agent: res://GAME-BRIEF.md is being edited by the creator in another chat on this "
            "game; read it, pick another file, or hand the change back.");
  EXPECT_GE(fake.now() - started, 45s);
  EXPECT_LT(fake.now() - started, 45s + 250ms);
  release_global_claim("creator-chat_a", std::nullopt);
}

TEST(ProjectPathLocks, RefusalTexts) {
  const std::string space = unique_space();
  ASSERT_TRUE(claim(space, "res://project.godot", holder("turn-1", "chat_a", "Quillory")));
  EXPECT_EQ(error_of(claim(space, "res://project.godot", holder("turn-2", "chat_a"))),
            "file_held_by_another_agent: The project's shared files (project.godot with its settings and input "
            "actions, import settings, files being moved or deleted) are being changed by Quillory. Read them, "
            "change something else, or hand this change back.");

  ASSERT_TRUE(claim(space, "res://Project.godot", holder("turn-1", "chat_a", "Quillory")));
  EXPECT_EQ(error_of(claim(space, "res://Project.godot", holder("turn-2", "chat_b"))),
            "file_held_by_another_agent: res://Project.godot is being edited by Quillory in another chat on this "
            "game; read it, pick another file, or hand the change back.");
  release_global_claim("turn-1", std::nullopt);
  EXPECT_TRUE(claim(space, "res://project.godot", holder("turn-2", "chat_a")));
  release_global_claim("turn-2", std::nullopt);
}

TEST(ProjectPathLocks, CompatibilityByKeyAndTag) {
  const std::string space = unique_space();
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  const auto started = fake.now();

  ASSERT_TRUE(claim(space, "a.gd", holder("turn-x", "c", "main")));
  // The same key without a tag on the held side passes; the taker now holds it.
  ASSERT_TRUE(claim(space, "a.gd", holder("turn-x", "c", "sub", "agent-1")));
  EXPECT_FALSE(claim(space, "a.gd", holder("turn-x", "c", "main")));
  EXPECT_FALSE(claim(space, "a.gd", holder("turn-x", "c", "other", "agent-2")));
  EXPECT_TRUE(claim(space, "a.gd", holder("turn-x", "c", "child", "agent-3"), 0s, {"agent-1"}));
  EXPECT_FALSE(claim(space, "a.gd", holder("turn-y", "c")));
  // A zero deadline decides on the first pass.
  EXPECT_EQ(fake.now(), started);
  // Claims of nothing succeed without touching the table.
  EXPECT_TRUE(acquire_project_path_locks(space, {"", "res://", "user://x.cfg"}, holder("turn-y", "c"), {}, 0s, {}));
  release_global_claim("turn-x", std::nullopt);
}

TEST(ProjectPathLocks, ReleaseWithTagRemovesOnlyThatTagsClaims) {
  const std::string space = unique_space();
  ASSERT_TRUE(claim(space, "one.tscn", holder("turn-r", "c", "a", "agent-a")));
  ASSERT_TRUE(claim(space, "two.tscn", holder("turn-r", "c", "b", "agent-b")));
  release_global_claim("turn-r", std::string("agent-a"));
  EXPECT_TRUE(claim(space, "one.tscn", holder("turn-other", "c")));
  EXPECT_FALSE(claim(space, "two.tscn", holder("turn-other", "c")));
  release_global_claim("turn-r", std::nullopt);
  EXPECT_TRUE(claim(space, "two.tscn", holder("turn-other", "c")));
  release_global_claim("turn-other", std::nullopt);
  release_global_claim("nobody-holds-this", std::nullopt);
}

TEST(ProjectPathLocks, RemoveMatchingClaimsClearsSlotAndListsInOrder) {
  ProjectPathLockTable table;
  const auto gone = holder("session-1", "c");
  const auto stays = holder("turn-2", "c");
  table.path_holds[{"/g", "a"}] = PathHold{gone, "res://a"};
  table.path_holds[{"/g", "b"}] = PathHold{stays, "res://b"};
  table.run_slot = gone;
  table.agent_labels = {{stays, "Builder"}, {gone, "MCP agent"}, {stays, "Builder 2"}};
  const auto matches = [](const PathLockHolder& h) { return claim_matches_holder("session-1", std::nullopt, h); };
  EXPECT_TRUE(remove_matching_claims(table, matches));
  EXPECT_EQ(table.path_holds.size(), 1u);
  EXPECT_FALSE(table.run_slot);
  ASSERT_EQ(table.agent_labels.size(), 2u);
  EXPECT_EQ(table.agent_labels[0].second, "Builder");
  EXPECT_EQ(table.agent_labels[1].second, "Builder 2");
  EXPECT_FALSE(remove_matching_claims(table, matches));
}

TEST(ProjectPathLocks, HolderWhoseProcessEndedIsDroppedOnTheNextClaim) {
  const std::string space = unique_space();
  auto child = test_support::ChildProcess::spawn("/bin/true", {}, {});
  ASSERT_GT(child.pid(), 0);
  auto pidfd = platform::open_process(static_cast<std::uint32_t>(child.pid()));
  ASSERT_TRUE(pidfd);
  child.wait();
  auto ended = holder("session-ended-" + space, "c", "an agent connected over MCP");
  ended.process = std::make_shared<const platform::UniqueFd>(std::move(*pidfd));

  auto alive = test_support::ChildProcess::spawn("/bin/sleep", {"30"}, {});
  ASSERT_GT(alive.pid(), 0);
  auto self = platform::open_process(static_cast<std::uint32_t>(alive.pid()));
  ASSERT_TRUE(self);
  auto running = holder("session-running-" + space, "c", "an agent connected over MCP");
  running.process = std::make_shared<const platform::UniqueFd>(std::move(*self));

  ASSERT_TRUE(claim(space, "ended.gd", ended));
  // Every claim first drops the holders whose process has ended.
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(claim(space, "running.gd", running));
  EXPECT_TRUE(claim(space, "ended.gd", holder("turn-z", "c")));
  EXPECT_FALSE(claim(space, "running.gd", holder("turn-z", "c")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "agent_lease_holder_ended owner=session-ended-" + space + "\n");
  release_global_claim("turn-z", std::nullopt);
  release_global_claim(running.holder_key, std::nullopt);
}

TEST(ProjectPathLocks, TurnPathsAreRecordedUpToTheLimit) {
  ProjectPathLockTable table;
  const auto turn = holder("turn-limit", "c");
  for (int i = 0; i < 4097; ++i) record_turn_path(table, turn, "res://f" + std::to_string(i));
  record_turn_path(table, holder("creator-x", "c"), "res://f");
  EXPECT_EQ(table.turn_paths.at("turn-limit").size(), 4096u);
  EXPECT_FALSE(table.turn_paths.contains("creator-x"));
}


TEST(ProjectPathLocks, AllOrNothingAndGivingUpWhenNoLongerWanted) {
  const std::string space = unique_space();
  ASSERT_TRUE(claim(space, "res://b.tscn", holder("turn-a", "chat")));
  const PathLockHolder other = holder("turn-b", "chat", "the Builder agent");
  // "a/../b.tscn" is the held file: the claim of both fails and takes neither.
  auto both = acquire_project_path_locks(space, {"res://free.tscn", "res://a/../b.tscn"}, other, {}, 45s,
                                         [] { return true; });
  EXPECT_EQ(error_of(both),
            "file_held_by_another_agent: res://b.tscn is being edited by the creator; read it, pick another file, or "
            "hand the change back.");
  ASSERT_TRUE(claim(space, "res://free.tscn", holder("turn-c", "chat")));
  release_global_claim("turn-a", std::nullopt);
  release_global_claim("turn-c", std::nullopt);
}

TEST(ProjectPathLocks, AgentLabels) {
  const auto agent = [](std::string key, std::string kind, std::optional<std::string> tag = std::nullopt) {
    return PathLockHolder{std::move(key), "chat", "an agent", std::move(kind), std::move(tag), nullptr};
  };
  EXPECT_EQ(assign_agent_label(agent("turn-labels", "Builder", "a1")), "Builder");
  EXPECT_EQ(assign_agent_label(agent("turn-labels", "builder", "a2")), "builder 2");
  EXPECT_EQ(assign_agent_label(agent("turn-labels", "Builder", "a1")), "Builder");  // kept for its agent
  EXPECT_EQ(assign_agent_label(agent("turn-labels", "Agent: (test)", "a3")), "Agent test");
  EXPECT_EQ(assign_agent_label(agent("turn-labels", "", "a4")), "agent");
  EXPECT_EQ(assign_agent_label(agent("turn-labels", "\x01\x7f\xc2\x85", "a5")), "agent 2");
  EXPECT_EQ(assign_agent_label(agent("turn-labels", "  " + std::string(50, 'x'), "a6")), std::string(38, 'x'));
  release_global_claim("turn-labels", std::nullopt);
  EXPECT_EQ(assign_agent_label(agent("turn-labels-2", "builder")), "builder");
  release_global_claim("turn-labels-2", std::nullopt);
}

TEST(ProjectPathLocks, AgentsOnAGameWithinTenMinutes) {
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  const std::string game = unique_space();
  const PathLockHolder main_agent = holder("turn-presence", "chat");
  const PathLockHolder sub_agent = holder("turn-presence", "chat", "the Builder agent", "sub");
  EXPECT_FALSE(note_agent_on_game(game, main_agent));
  EXPECT_FALSE(note_agent_on_game(game, main_agent));
  fake.advance(599s);
  EXPECT_TRUE(note_agent_on_game(game, sub_agent));  // the main agent, seen 599 s ago, counts
  EXPECT_FALSE(note_agent_on_game(unique_space(), main_agent));
  fake.advance(1s);
  EXPECT_TRUE(note_agent_on_game(game, main_agent));  // the sub-agent was seen just now
  fake.advance(600s);
  EXPECT_FALSE(note_agent_on_game(game, main_agent));  // 600 s is too old
  release_global_claim("turn-presence", std::nullopt);
}

}  // namespace
}  // namespace quillory::stage_host
