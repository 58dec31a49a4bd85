#include "director/private_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/uuid.h"
#include "director/director_fixture.h"
#include "path_policy/private_directory.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::DirectorFolder;
using testing::error_of;

// The game folder of the fixture serves as the app support folder and as a history folder.
class PrivateFoldersTest : public DirectorFolder {
 protected:
  fs::path staging() const { return game_path() / "director-attachments-v1"; }
  void make_staging() const {
    auto made = path_policy::project_rooted_ensure_private_directory(game(), "director-attachments-v1", true);
    ASSERT_TRUE(made) << made.error().text();
  }
  std::vector<fs::path> purge_entries(const fs::path& folder) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with(".director-history-purge-")) found.push_back(entry.path());
    }
    return found;
  }
};

TEST_F(PrivateFoldersTest, StagingCleanupWithoutAStagingFolderCreatesNone) {
  EXPECT_EQ(error_of(cleanup_director_attachment_staging(game_path().string())), "<ok>");
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(PrivateFoldersTest, StagingCleanupEmptiesTheOwnerOnlyFolderAndKeepsIt) {
  make_staging();
  EXPECT_EQ(permissions_of(staging()), fs::perms::owner_all);
  write_file(staging() / "op-1" / "0-a.txt", "a");
  write_file(staging() / "op-2" / "0-b.png", "b");
  ASSERT_EQ(error_of(cleanup_director_attachment_staging(game_path().string())), "<ok>");
  EXPECT_TRUE(fs::is_directory(staging()));
  EXPECT_TRUE(fs::is_empty(staging()));
  EXPECT_EQ(permissions_of(staging()), fs::perms::owner_all);
}

TEST_F(PrivateFoldersTest, StagingCleanupBeyondItsDepthStopsEarlyWithoutError) {
  make_staging();
  write_file(staging() / "op-1" / "deep" / "0-a.txt", "a");
  EXPECT_EQ(error_of(cleanup_director_attachment_staging(game_path().string())), "<ok>");
  EXPECT_TRUE(fs::exists(staging() / "op-1" / "deep" / "0-a.txt"));
}

TEST_F(PrivateFoldersTest, StagingFolderThatIsNotOwnerOnlyIsRefusedAndLeftAlone) {
  make_staging();
  write_file(staging() / "op-1" / "0-a.txt", "a");
  fs::permissions(staging(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(error_of(cleanup_director_attachment_staging(game_path().string())),
            "director_attachment_staging_failed:private_child:project_rooted_private_directory_identity_invalid");
  EXPECT_TRUE(fs::exists(staging() / "op-1" / "0-a.txt"));

  auto support = path_policy::open_project_root(game_path().string());
  ASSERT_TRUE(support);
  EXPECT_EQ(error_of(reopen_attachment_staging_directory(*support, "director-attachments-v1")),
            "director_attachment_staging_failed:private_child:project_rooted_private_directory_identity_invalid");
}

TEST_F(PrivateFoldersTest, StagingCleanupReportsWhichStepFailed) {
  EXPECT_EQ(error_of(cleanup_director_attachment_staging("relative/support")),
            "director_attachment_staging_failed:support_root:project_authority_path_not_absolute");
  write_file(staging(), "a file where the folder belongs");
  EXPECT_TRUE(error_of(cleanup_director_attachment_staging(game_path().string()))
                  .starts_with("director_attachment_staging_failed:staging_root:"));
  EXPECT_TRUE(fs::is_regular_file(staging()));
}

TEST_F(PrivateFoldersTest, DetachMovesTheEntryAsideInItsOwnFolder) {
  write_file(game_path() / "sessions" / "chat_1" / "rollout.jsonl", "{}");
  ASSERT_EQ(error_of(remove_expired_history_entries(game(), "sessions/chat_1")), "<ok>");
  EXPECT_FALSE(fs::exists(game_path() / "sessions" / "chat_1"));
  const auto aside = purge_entries(game_path() / "sessions");
  ASSERT_EQ(aside.size(), 1u);
  const std::string name = aside[0].filename().string();
  EXPECT_EQ(name.size(), 60u);
  EXPECT_TRUE(common::is_canonical_uuid_v4(std::string_view(name).substr(24)));
  EXPECT_EQ(read_file(aside[0] / "rollout.jsonl"), "{}");

  // The whole sessions folder, at the top of the history.
  ASSERT_EQ(error_of(remove_expired_history_entries(game(), "sessions")), "<ok>");
  EXPECT_FALSE(fs::exists(game_path() / "sessions"));
  EXPECT_EQ(purge_entries(game_path()).size(), 1u);
}

TEST_F(PrivateFoldersTest, DetachOfAMissingEntryOrParentIsDoneAtOnce) {
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  EXPECT_EQ(error_of(remove_expired_history_entries(game(), "sessions/chat_1")), "<ok>");
  fs::create_directory(game_path() / "sessions");
  EXPECT_EQ(error_of(remove_expired_history_entries(game(), "sessions/chat_1")), "<ok>");
  EXPECT_TRUE(fake.sleeps().empty());
  EXPECT_TRUE(purge_entries(game_path() / "sessions").empty());
}

TEST_F(PrivateFoldersTest, DetachRetriesABusyEntryOnItsScheduleThenGivesUp) {
  write_file(game_path() / "sessions" / "chat_1" / "rollout.jsonl", "{}");
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::busy, 100000);
  const auto failed = remove_expired_history_entries(game(), "sessions/chat_1");
  platform::clear_faults();
  EXPECT_TRUE(error_of(failed).starts_with("local_director_history_detach_failed:")) << error_of(failed);
  EXPECT_TRUE(error_of(failed).ends_with("(os error 16)")) << error_of(failed);
  EXPECT_TRUE(fs::exists(game_path() / "sessions" / "chat_1" / "rollout.jsonl"));

  // Between its tries the detach waits 100, 200, 400, 800, 1600 and 2000 ms (each rename also
  // waits out the busy entry briefly on its own).
  const std::vector<std::chrono::milliseconds> schedule{100ms, 200ms, 400ms, 800ms, 1600ms, 2000ms};
  const auto sleeps = fake.sleeps();
  std::vector<std::chrono::milliseconds> outer;
  for (const auto sleep : sleeps) {
    if (std::find(schedule.begin(), schedule.end(), sleep) != schedule.end() && sleep != 200ms) outer.push_back(sleep);
  }
  EXPECT_EQ(outer, (std::vector<std::chrono::milliseconds>{100ms, 400ms, 800ms, 1600ms, 2000ms}));
  EXPECT_GE(fake.total_slept(), 5100ms);
}

TEST_F(PrivateFoldersTest, DetachSucceedsOnALaterTryAndStopsAtOnceOnOtherFailures) {
  write_file(game_path() / "sessions" / "chat_1" / "rollout.jsonl", "{}");
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  // Eight busy answers use up the first try's own retries; the second try goes through.
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::busy, 8);
  EXPECT_EQ(error_of(remove_expired_history_entries(game(), "sessions/chat_1")), "<ok>");
  EXPECT_EQ(purge_entries(game_path() / "sessions").size(), 1u);
  const auto sleeps = fake.sleeps();
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 100ms), sleeps.end());

  write_file(game_path() / "sessions" / "chat_2" / "rollout.jsonl", "{}");
  const auto slept_before = fake.total_slept();
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::io, 1);
  EXPECT_TRUE(error_of(remove_expired_history_entries(game(), "sessions/chat_2"))
                  .starts_with("local_director_history_detach_failed:"));
  EXPECT_EQ(fake.total_slept(), slept_before);
  EXPECT_TRUE(fs::exists(game_path() / "sessions" / "chat_2"));
}

TEST_F(PrivateFoldersTest, ScrubRemovesTheScratchFoldersInOrder) {
  fs::create_directories(game_path() / "codex-home");
  std::vector<std::string> asked;
  const AppPrivateEntryRemoval recorder = [&](const path_policy::ProjectRoot& folder, std::string_view name) {
    EXPECT_EQ(folder.path(), game().path() + "/codex-home");
    asked.emplace_back(name);
    return common::ok();
  };
  EXPECT_EQ(error_of(scrub_codex_home_transients(game(), recorder)), "<ok>");
  EXPECT_EQ(asked, (std::vector<std::string>{"tmp", ".tmp", ".sandbox-bin"}));

  asked.clear();
  const AppPrivateEntryRemoval failing = [&](const path_policy::ProjectRoot&, std::string_view name) {
    asked.emplace_back(name);
    return name == ".tmp" ? common::Result<void>(common::fail("app_private_cleanup_incomplete")) : common::ok();
  };
  EXPECT_EQ(error_of(scrub_codex_home_transients(game(), failing)),
            "local_director_history_transient_scrub_failed:.tmp:app_private_cleanup_incomplete");
  EXPECT_EQ(asked, (std::vector<std::string>{"tmp", ".tmp"}));
}

TEST_F(PrivateFoldersTest, ScrubWithoutCodexHomeDependsOnTheClaudeCodeBinding) {
  int calls = 0;
  const AppPrivateEntryRemoval counting = [&](const path_policy::ProjectRoot&, std::string_view) {
    ++calls;
    return common::ok();
  };
  EXPECT_FALSE(has_claude_code_binding(game()));
  EXPECT_EQ(error_of(scrub_codex_home_transients(game(), counting)), "local_director_history_transient_root_missing");

  write_file(game_path() / "claude-code" / "binding.json", "");
  EXPECT_FALSE(has_claude_code_binding(game()));
  EXPECT_EQ(error_of(scrub_codex_home_transients(game(), counting)), "local_director_history_transient_root_missing");

  write_file(game_path() / "claude-code" / "binding.json", "{\"session\":1}");
  EXPECT_TRUE(has_claude_code_binding(game()));
  EXPECT_EQ(error_of(scrub_codex_home_transients(game(), counting)), "<ok>");
  EXPECT_EQ(calls, 0);

  write_file(game_path() / "codex-home", "a file");
  EXPECT_EQ(error_of(scrub_codex_home_transients(game(), counting)), "local_director_history_transient_root_invalid");
}

TEST_F(PrivateFoldersTest, ClaudeCodeBindingMustBeAPlainFile) {
  fs::create_directories(game_path() / "claude-code" / "binding.json");
  EXPECT_FALSE(has_claude_code_binding(game()));
  fs::remove(game_path() / "claude-code" / "binding.json");
  write_file(base() / "outside.json", "{\"x\":1}");
  fs::create_symlink(base() / "outside.json", game_path() / "claude-code" / "binding.json");
  EXPECT_FALSE(has_claude_code_binding(game()));
}

}  // namespace
}  // namespace quillory::director
