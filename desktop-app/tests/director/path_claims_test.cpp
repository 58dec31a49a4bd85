#include "director/path_claims.h"

#include <gtest/gtest.h>

#include "director/director_fixture.h"
#include "stage_host/project_path_locks.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::DirectorFolder;
using testing::error_of;

class PathClaimsTest : public DirectorFolder {
 protected:
  stage_host::PathLockHolder other(std::string key, std::string chat) const {
    return stage_host::PathLockHolder{std::move(key), std::move(chat), "Quillory", "main agent", std::nullopt, nullptr};
  }
  // Whether `path` is free now: a claim that may not wait succeeds (and is dropped again).
  bool is_free(const std::string& path) const {
    const auto probe = other("turn-probe", "chat_probe");
    const bool free = static_cast<bool>(
        stage_host::acquire_project_path_locks(stage_host::project_lock_namespace(game()), {path}, probe, {}, 0s, [] { return false; }));
    stage_host::release_global_claim(probe.holder_key, std::nullopt);
    return free;
  }
};

TEST_F(PathClaimsTest, BriefIsWrittenThroughTheGuardedWriteAndTheClaimIsReleased) {
  ASSERT_EQ(error_of(write_game_brief(game(), "chat_1", "res://GAME-BRIEF.md", "# Neon Drift\n")), "<ok>");
  EXPECT_EQ(read_file(game_path() / "GAME-BRIEF.md"), "# Neon Drift\n");
  // The replace-write leaves no temporary behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(game_path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(is_free("res://GAME-BRIEF.md"));
}

TEST_F(PathClaimsTest, BriefWaitsOutAnotherChatsHolderThenGivesUp) {
  const auto agent = other("turn-brief", "chat_2");
  ASSERT_TRUE(stage_host::acquire_project_path_locks(stage_host::project_lock_namespace(game()), {"res://GAME-BRIEF.md"}, agent, {}, 0s, {}));
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  const auto started = fake.now();
  EXPECT_EQ(error_of(write_game_brief(game(), "chat_1", "res://GAME-BRIEF.md", "text")),
            "file_held_by_another_agent: res://GAME-BRIEF.md is being edited by Quillory in another chat on this "
            "game; read it, pick another file, or hand the change back.");
  EXPECT_GE(fake.now() - started, 45s);
  EXPECT_FALSE(fs::exists(game_path() / "GAME-BRIEF.md"));
  stage_host::release_global_claim(agent.holder_key, std::nullopt);
}

TEST_F(PathClaimsTest, BriefOfTheSameChatDoesNotWait) {
  const stage_host::PathLockHolder same{"creator-chat_1", "chat_1", "the creator", "creator", std::nullopt, nullptr};
  ASSERT_TRUE(stage_host::acquire_project_path_locks(stage_host::project_lock_namespace(game()), {"res://GAME-BRIEF.md"}, same, {}, 0s, {}));
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  const auto started = fake.now();
  EXPECT_EQ(error_of(write_game_brief(game(), "chat_1", "res://GAME-BRIEF.md", "both")), "<ok>");
  EXPECT_EQ(fake.now(), started);
  // The write releases its key, and with it the other write's claim of that key.
  EXPECT_TRUE(is_free("res://GAME-BRIEF.md"));
}

TEST_F(PathClaimsTest, BriefWhoseFolderFlushFailsKeepsTheNewFile) {
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  // The replace-write flushes the new file and then its folder; every flush after those two fails.
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::io, 1000, 2);
  const auto written = write_game_brief(game(), "chat_1", "res://GAME-BRIEF.md", "new brief");
  platform::clear_faults();
  EXPECT_TRUE(error_of(written).starts_with("project_rooted_sync_failed:")) << error_of(written);
  EXPECT_EQ(read_file(game_path() / "GAME-BRIEF.md"), "new brief");
  EXPECT_TRUE(is_free("res://GAME-BRIEF.md"));
}

TEST_F(PathClaimsTest, PlanWriteFollowsTheExpectedText) {
  write_file(game_path() / "LAUNCH-PLAN.md", "# Plan\n");
  struct Case {
    const char* name;
    std::optional<LaunchPlanExpected> expected;
    bool writes;
  };
  const Case cases[] = {
      {"stale text", LaunchPlanExpected{"# Old plan\n"}, false},
      {"expected no file", LaunchPlanExpected{std::nullopt}, false},
      {"exact text", LaunchPlanExpected{"# Plan\n"}, true},
      {"no expectation", std::nullopt, true},
  };
  for (const auto& c : cases) {
    write_file(game_path() / "LAUNCH-PLAN.md", "# Plan\n");
    const auto result = write_launch_plan_file(game(), "res://LAUNCH-PLAN.md", {c.expected, "# New plan\n"});
    if (c.writes) {
      EXPECT_EQ(error_of(result), "<ok>") << c.name;
      EXPECT_EQ(read_file(game_path() / "LAUNCH-PLAN.md"), "# New plan\n") << c.name;
    } else {
      EXPECT_EQ(error_of(result),
                "launch_plan_changed: This game's LAUNCH-PLAN.md changed since it was read. Read it again, then make "
                "the change.")
          << c.name;
      EXPECT_EQ(read_file(game_path() / "LAUNCH-PLAN.md"), "# Plan\n") << c.name;
    }
    EXPECT_TRUE(is_free("res://LAUNCH-PLAN.md")) << c.name;
  }
}

TEST_F(PathClaimsTest, PlanWriteRefusalsLeaveTheFileAndReleaseTheClaim) {
  // Expected to exist, but gone.
  EXPECT_TRUE(error_of(write_launch_plan_file(game(), "res://LAUNCH-PLAN.md", {LaunchPlanExpected{"x"}, "# P\n"}))
                  .starts_with("launch_plan_changed: "));
  EXPECT_FALSE(fs::exists(game_path() / "LAUNCH-PLAN.md"));

  write_file(game_path() / "LAUNCH-PLAN.md", "\xff\xfe plan");
  EXPECT_EQ(error_of(write_launch_plan_file(game(), "res://LAUNCH-PLAN.md", {std::nullopt, "# P\n"})),
            "launch_plan_not_utf8: This game's LAUNCH-PLAN.md is not UTF-8 text, so the app leaves it as it is. "
            "Save it as UTF-8, then try again.");
  EXPECT_EQ(read_file(game_path() / "LAUNCH-PLAN.md"), "\xff\xfe plan");

  write_file(game_path() / "LAUNCH-PLAN.md", "# P\n");
  EXPECT_EQ(error_of(write_launch_plan_file(game(), "res://LAUNCH-PLAN.md", {std::nullopt, " \n\t "})),
            "launch_plan_size_invalid");
  EXPECT_EQ(error_of(write_launch_plan_file(game(), "res://LAUNCH-PLAN.md",
                                            {std::nullopt, std::string(launch_plan_max_bytes + 1, 'a')})),
            "launch_plan_size_invalid");
  EXPECT_EQ(read_file(game_path() / "LAUNCH-PLAN.md"), "# P\n");
  EXPECT_EQ(error_of(write_launch_plan_file(game(), "res://LAUNCH-PLAN.md",
                                            {std::nullopt, std::string(launch_plan_max_bytes, 'a')})),
            "<ok>");
  EXPECT_TRUE(is_free("res://LAUNCH-PLAN.md"));
}

TEST_F(PathClaimsTest, EveryPlanWriteDrawsItsOwnHolderKey) {
  const std::uint64_t before = stage_host::next_creator_operation_number();
  ASSERT_TRUE(write_launch_plan_file(game(), "res://LAUNCH-PLAN.md", {std::nullopt, "# A\n"}));
  ASSERT_TRUE(write_launch_plan_file(game(), "res://LAUNCH-PLAN.md", {std::nullopt, "# B\n"}));
  EXPECT_EQ(stage_host::next_creator_operation_number(), before + 3);

  // A plan write waits for another plan write's key like for any other holder.
  const stage_host::PathLockHolder earlier{"creator-folder-" + std::to_string(before), "", "the creator", "creator",
                               std::nullopt, nullptr};
  ASSERT_TRUE(stage_host::acquire_project_path_locks(stage_host::project_lock_namespace(game()), {"res://LAUNCH-PLAN.md"}, earlier, {}, 0s, {}));
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  EXPECT_TRUE(error_of(write_launch_plan_file(game(), "res://LAUNCH-PLAN.md", {std::nullopt, "# C\n"}))
                  .starts_with("file_held_by_another_agent: res://LAUNCH-PLAN.md is being edited by the creator;"));
  stage_host::release_global_claim(earlier.holder_key, std::nullopt);
  EXPECT_EQ(read_file(game_path() / "LAUNCH-PLAN.md"), "# B\n");
}

}  // namespace
}  // namespace quillory::director
