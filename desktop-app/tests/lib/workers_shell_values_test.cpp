// The desktop presence watch, the process-wide cached values, the update prefetch conditions
// and the worker thread bodies.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "stage_host/global_claim_flag.h"
#include "stage_host/project_path_locks.h"
#include "lib/app_state.h"
#include "lib/cached_values.h"
#include "lib/presence_watch.h"
#include "lib/shell_waits.h"
#include "lib/update_prefetch.h"
#include "lib/worker_threads.h"
#include "native/desktop_presence_watch.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/thread_priority.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Waits (for real, bounded) until `done` answers true.
template <class Check>
bool eventually(Check done) {
  for (int attempt = 0; attempt < 3000; ++attempt) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool thread_stopped(runtime::DesktopPresenceWatch& watch) {
  std::unique_lock lock(watch.thread_stopped.mutex);
  return watch.thread_stopped.changed.wait_for(lock, 30s, [&] { return watch.thread_stopped.flag; });
}

// ---- desktop presence watch ----

TEST(WorkersPresenceTest, ArmingWithoutStateArmsNothing) {
  native::end_desktop_presence_watch(0);
  EXPECT_EQ(runtime::desktop_presence_state(), runtime::kPresenceNotArmed);
  ::testing::internal::CaptureStderr();
  arm_desktop_presence_watch_from(nullptr, runtime::kPresenceModeChatPreview);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "desktop_presence_watch_unarmed:app_state_missing\n");
  EXPECT_EQ(runtime::desktop_presence_state(), runtime::kPresenceNotArmed);
}

TEST(WorkersPresenceTest, ArmingAgainReplacesTheWatchAndEndsTheFirstWithoutAPlayEnd) {
  AppState state;
  state.db_path = "/tmp/quillory-presence/local-state-v1.sqlite3";
  arm_desktop_presence_watch_from(&state, runtime::kPresenceModePlaytest);
  auto first = runtime::current_desktop_presence_watch();
  ASSERT_TRUE(first);
  EXPECT_EQ(runtime::desktop_presence_state(), runtime::kPresenceModePlaytest);
  EXPECT_EQ(first->db_path, state.db_path);
  EXPECT_EQ(first->first_live_unix_ms.load(), -1);
  EXPECT_EQ(first->phase, 2);

  arm_desktop_presence_watch_from(&state, runtime::kPresenceModePlay);
  auto second = runtime::current_desktop_presence_watch();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(runtime::desktop_presence_state(), runtime::kPresenceModePlay);
  EXPECT_EQ(first->flags[runtime::kPresenceFlagEnded].load(), 1);
  EXPECT_EQ(first->end_reason.load(), runtime::kPresenceEndReplaced);
  EXPECT_TRUE(thread_stopped(*first)) << "the first watch's thread ends on its own";

  native::end_desktop_presence_watch(1);
  EXPECT_EQ(runtime::desktop_presence_state(), runtime::kPresenceNotArmed);
  EXPECT_EQ(second->end_reason.load(), 1);
  EXPECT_TRUE(thread_stopped(*second));
}

TEST(WorkersPresenceTest, EveryModeButAPlayRunFlagsTheStagesCurrentClaim) {
  static int round = 0;  // a key of its own each time the test runs in this process
  const std::string key = "turn-presence-" + std::to_string(++round);
  auto& table = stage_host::project_path_lock_table();
  {
    std::lock_guard guard(table.mutex);
    table.run_slot = stage_host::PathLockHolder{key, "chat", "label", "main agent", std::nullopt, nullptr};
  }
  AppState state;
  arm_desktop_presence_watch_from(&state, runtime::kPresenceModePlay);
  EXPECT_NE(stage_host::flagged_global_claim(), std::optional<std::string>(key));
  arm_desktop_presence_watch_from(&state, runtime::kPresenceModeChatPreview);
  EXPECT_EQ(stage_host::flagged_global_claim(), std::optional<std::string>(key));
  native::end_desktop_presence_watch(0);
  std::lock_guard guard(table.mutex);
  table.run_slot.reset();
}

// ---- cached values ----

TEST(WorkersCachedValuesTest, AValueIsComputedOnceEvenWhenManyAskAtOnce) {
  OnceCell<common::Result<int>> cell;
  std::atomic<int> computed{0};
  std::vector<std::thread> askers;
  for (int index = 0; index < 8; ++index) {
    askers.emplace_back([&] {
      const auto& value = cell.get_or_init([&]() -> common::Result<int> {
        ++computed;
        std::this_thread::sleep_for(5ms);
        return common::fail("installed_tree_location_unavailable");
      });
      EXPECT_EQ(value.error().text(), "installed_tree_location_unavailable");
    });
  }
  for (auto& asker : askers) asker.join();
  EXPECT_EQ(computed.load(), 1);
}

TEST(WorkersCachedValuesTest, TheToolDownloadClientNamesTheProgramAndItsLimits) {
  const auto& client = tool_download_client();
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->user_agent.starts_with("Quillory/"));
  EXPECT_TRUE(client->user_agent.ends_with(" (+https://quillory.com)"));
  EXPECT_EQ(client->connect_timeout, 30s);
  EXPECT_EQ(client->request_timeout, 600s);
  EXPECT_EQ(&tool_download_client(), &client);
}

class WorkersGitConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = test_support::make_temp_folder("quillory-workers-git-"); }
  void TearDown() override { test_support::remove_temp_folder(folder_); }
  coding_agents::CodingAgentFolders folders() const { return {folder_ / "install", folder_ / "support"}; }
  fs::path config_file() const { return folder_ / "support" / "git" / "system-gitconfig"; }
  fs::path folder_;
};

TEST_F(WorkersGitConfigTest, WithoutTheInstalledGitEveryUseIsRefusedAndNothingIsWritten) {
  EXPECT_EQ(compute_git_system_config_path(std::nullopt).error().text(), kGitNotBundled);
  EXPECT_EQ(compute_git_system_config_path(folders()).error().text(), kGitNotBundled);
  EXPECT_FALSE(fs::exists(folder_ / "support"));
}

TEST_F(WorkersGitConfigTest, TheConfigurationIncludesTheInstalledGitsAndIsWrittenOnlyWhenItDiffers) {
  fs::create_directories(folder_ / "install" / "runtime" / "git" / "etc");
  auto path = compute_git_system_config_path(folders());
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, config_file().string());
  std::ifstream in(config_file());
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "[include]\n\tpath = \"" + (folder_ / "install" / "runtime" / "git" / "etc" / "gitconfig").string() +
                         "\"\n");
  const auto written_at = fs::last_write_time(config_file());
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(compute_git_system_config_path(folders()));
  EXPECT_EQ(fs::last_write_time(config_file()), written_at) << "the same content is not written again";

  fs::remove(config_file());
  fs::create_directory(config_file());
  EXPECT_TRUE(compute_git_system_config_path(folders()).error().text().starts_with("git_system_config_unreadable:"));
}

// ---- update prefetch ----

TEST(WorkersUpdatePrefetchTest, FailureTextsBecomeShortReasonCodes) {
  EXPECT_EQ(update_reason_code("update_manifest_invalid:signature"), "update_manifest_invalid.signature");
  EXPECT_EQ(update_reason_code(""), "unspecified_empty");
  EXPECT_EQ(update_reason_code("update_check_failed:timed out"), "unspecified_charset");
  EXPECT_EQ(update_reason_code(std::string(256, 'a')), std::string(256, 'a'));
  EXPECT_EQ(update_reason_code(std::string(257, 'a')), "unspecified_too_long");
  EXPECT_EQ(update_reason_code(std::string(300, ' ')), "unspecified_too_long");
  EXPECT_EQ(handoff_trace_sync_error().text(), "windows_update_handoff_trace_sync_failed");
}

TEST(WorkersUpdatePrefetchTest, TheInstallerProbeSeesAHeldLockAndNeverMakesOne) {
  const fs::path runtime_folder = test_support::make_temp_folder("quillory-workers-runtime-");
  auto probe = probe_free_space_and_installer(runtime_folder, runtime_folder);
  ASSERT_TRUE(probe);
  EXPECT_GT(probe->free_bytes, 0u);
  EXPECT_FALSE(probe->installer_running);
  EXPECT_FALSE(fs::exists(runtime_folder / kInstallerLockName)) << "the probe created the lock";

  std::ofstream(runtime_folder / kInstallerLockName) << "";
  EXPECT_FALSE(probe_free_space_and_installer(runtime_folder, runtime_folder)->installer_running);
  auto folder = platform::open_absolute_directory(runtime_folder.string());
  ASSERT_TRUE(folder);
  platform::OpenOptions options;
  auto installer = platform::open_beneath(folder->get(), kInstallerLockName, options);
  ASSERT_TRUE(installer);
  ASSERT_TRUE(platform::lock_exclusive_no_wait(installer->get()));
  EXPECT_TRUE(probe_free_space_and_installer(runtime_folder, runtime_folder)->installer_running);

  EXPECT_EQ(probe_free_space_and_installer(runtime_folder / "missing", std::nullopt).error().text(),
            "update_free_space_unavailable");
  test_support::remove_temp_folder(runtime_folder);
}

TEST(WorkersUpdatePrefetchTest, TheConditionsReadTheClockTheStopFlagAndTheRequiredFetch) {
  platform::FakeClock clock;
  platform::ScopedClockOverride override(clock);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto conditions = shell_update_prefetch_conditions([] { return std::optional<std::string>("busy_turn"); }, stop);
  EXPECT_EQ(conditions.now_unix_ms(), 1767225600000);
  EXPECT_EQ(conditions.busy_state(), std::optional<std::string>("busy_turn"));
  EXPECT_FALSE(conditions.stop_requested());
  stop->store(true);
  EXPECT_TRUE(conditions.stop_requested());
  note_required_update_fetch_started();
  EXPECT_TRUE(conditions.required_fetch_running());
  if (fs::exists("/run/dbus/system_bus_socket") || fs::exists("/var/run/dbus/system_bus_socket")) {
    GTEST_SKIP() << "a system bus answers here";
  }
  EXPECT_EQ(conditions.connection_cost(), ConnectionCost::unknown);
}

// ---- worker thread bodies ----

TEST(WorkersThreadsTest, TheBlenderReaperEndsOnTheFirstLookAfterTheAppStartsToExit) {
  platform::FakeClock clock;
  platform::ScopedClockOverride override(clock);
  std::atomic<int> passes{0};
  std::atomic<bool> exiting{false};
  std::atomic<bool> ended{false};
  ASSERT_TRUE(spawn_blender_idle_reaper(
      [&](std::chrono::seconds idle_limit) {
        EXPECT_EQ(idle_limit, 600s);
        if (++passes == 2) exiting = true;
      },
      [&] {
        if (!exiting) return false;
        ended = true;
        return true;
      }));
  EXPECT_TRUE(eventually([&] { return ended.load(); }));
  std::this_thread::sleep_for(10ms);  // the body returns right after its last look
  EXPECT_EQ(passes.load(), 2);
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{30s, 30s, 30s}));
}

TEST(WorkersThreadsTest, TheInstallerCheckLoopEndsWithinOneSecondOfItsStopFlag) {
  platform::FakeClock clock;
  platform::ScopedClockOverride override(clock);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::atomic<int> passes{0};
  ASSERT_TRUE(spawn_installer_check_loop(stop, [&] {
    if (++passes == 3) stop->store(true);
  }));
  // The loop holds a share of the flag until it ends.
  EXPECT_TRUE(eventually([&] { return stop.use_count() == 1; }));
  EXPECT_EQ(passes.load(), 3);
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{1s, 1s, 1s}));
}

TEST(WorkersThreadsTest, ABackgroundSliceLeavesBackgroundModeAlsoWhenItsWorkFails) {
  auto outcome = run_joined_worker<std::pair<int, int>>("quillory-tree-hash", [] {
    const int before = platform::current_thread_nice();
    int during = -100;
    auto failed = run_tree_hash_slice(true, [&]() -> common::Result<void> {
      during = platform::current_thread_nice();
      return common::fail("installed_tree_hash_failed:read");
    });
    EXPECT_EQ(failed.error().text(), "installed_tree_hash_failed:read");
    EXPECT_EQ(platform::current_thread_nice(), before);
    return std::pair(before, during);
  });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->second, 19);
}

TEST(WorkersThreadsTest, AnAnswerWhoseStarterStoppedWaitingIsDropped) {
  auto [sender, receiver] = common::make_oneshot<common::Result<std::string>>();
  ASSERT_TRUE(spawn_account_answer([]() -> common::Result<std::string> { return std::string("{}"); }, std::move(sender)));
  EXPECT_EQ(receiver.receive(), std::optional<common::Result<std::string>>(std::string("{}")));

  std::atomic<bool> performed{false};
  auto [late_sender, late_receiver] = common::make_oneshot<common::Result<std::string>>();
  { auto gone = std::move(late_receiver); }
  ASSERT_TRUE(spawn_account_answer(
      [&]() -> common::Result<std::string> {
        performed = true;
        return std::string("{}");
      },
      std::move(late_sender)));
  EXPECT_TRUE(eventually([&] { return performed.load(); }));
}

TEST(WorkersThreadsTest, SmallDecisionsOfTheWorkerBodies) {
  auto allow_all = [](std::string_view) { return true; };
  EXPECT_FALSE(partner_site_url_accepted("htt", std::nullopt, allow_all));
  EXPECT_FALSE(partner_site_url_accepted("HTTPS://partner.steamgames.com", std::nullopt, allow_all));
  EXPECT_FALSE(partner_site_url_accepted("ftp://x", true, allow_all));
  EXPECT_FALSE(partner_site_url_accepted("https://x", false, allow_all));
  EXPECT_TRUE(partner_site_url_accepted("https://x", std::nullopt, allow_all));
  EXPECT_FALSE(partner_site_url_accepted("https://x", std::nullopt, [](std::string_view) { return false; }));
  EXPECT_EQ(repository_game_probe_path("ann", "tiny-game"), "/repos/ann/tiny-game/contents/project.godot");
  std::string asked;
  EXPECT_TRUE(check_repository_is_game("ann", "g", [&](std::string_view path) -> common::Result<void> {
    asked = path;
    return {};
  }));
  EXPECT_EQ(asked, "/repos/ann/g/contents/project.godot");
  EXPECT_FALSE(check_repository_is_game("ann", "g", [](std::string_view) -> common::Result<void> {
    return common::fail("github_request_failed:404");
  }));
  EXPECT_EQ(run_joined_worker<int>("quillory-joined", [] { return 7; }), std::optional<int>(7));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_joined_worker<int>("quillory-joined", []() -> int { throw std::runtime_error("boom"); }), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "thread_panicked:quillory-joined:boom\n");
}

}  // namespace
}  // namespace quillory::lib

namespace quillory::lib {
namespace {

TEST(WorkersStageFollowerTest, AFollowStepRunsOnceUnlessTheFollowerStoppedAndItsFailureIsLogged) {
  auto follower = std::make_shared<ExternalStageFollower>();
  auto [sender, receiver] = common::make_oneshot<std::string>();
  auto shared_sender = std::make_shared<common::OneshotSender<std::string>>(std::move(sender));
  ::testing::internal::CaptureStderr();
  spawn_three_path_worker(follower, "/games/a", "/b", "/c",
                          [shared_sender](const std::shared_ptr<ExternalStageFollower>&, const fs::path& project,
                                          const fs::path&, const fs::path&) -> common::Result<void> {
                            shared_sender->send(project.string());
                            return common::fail("external_stage_world_kind_unknown");
                          });
  EXPECT_EQ(receiver.receive(), std::optional<std::string>("/games/a"));
  // The thread holds a share of the follower until it has written its line and ended.
  EXPECT_TRUE(eventually([&] { return follower.use_count() == 1; }));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "external_stage_world_kind_not_followed:external_stage_world_kind_unknown\n");

  {
    std::lock_guard guard(follower->mutex);
    follower->stopped = true;
  }
  std::atomic<bool> ran{false};
  spawn_three_path_worker(follower, "/games/a", "/b", "/c",
                          [&ran](const std::shared_ptr<ExternalStageFollower>&, const fs::path&, const fs::path&,
                                 const fs::path&) -> common::Result<void> {
                            ran = true;
                            return {};
                          });
  EXPECT_EQ(follower.use_count(), 1) << "no thread was started for a stopped follower";
  EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace quillory::lib
