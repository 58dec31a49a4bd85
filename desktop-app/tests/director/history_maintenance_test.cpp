#include "director/history_maintenance.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "director/history_cleanup.h"
#include "director_fixture.h"
#include "framework/process_support.h"
#include "local_state/chat_bindings.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/settings.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::error_of;

class HistoryMaintenanceTest : public testing::DirectorFolder {
 protected:
  void SetUp() override {
    DirectorFolder::SetUp();
    fs::create_directory(support());
    fs::permissions(support(), fs::perms::owner_all);
  }

  fs::path support() const { return base() / "support"; }
  fs::path database() const { return support() / "local-state-v1.sqlite3"; }
  fs::path history() const { return support() / "codex-app-server-v1"; }
  fs::path lock_file() const { return support() / ".director-history-lifecycle.lock"; }

  local_state::LocalStateConnection open() {
    auto connection = local_state::open_local_state_db(database());
    if (!connection) {
      ADD_FAILURE() << connection.error().text();
      std::abort();
    }
    return std::move(*connection);
  }
  std::string make_chat(std::optional<std::string> thread) {
    auto connection = open();
    auto chat = local_state::insert_chat_row(connection, "Chat", "/games/g",
                                             path_policy::FilesystemIdentity::unix_variant(1, ++inode_), std::nullopt);
    if (!chat) {
      ADD_FAILURE() << chat.error().text();
      std::abort();
    }
    if (thread) {
      EXPECT_TRUE(local_state::set_chat_app_server_thread_id(connection, chat->id, *thread));
    }
    return chat->id;
  }
  std::optional<std::string> thread_of(const std::string& chat) {
    auto connection = open();
    auto row = local_state::get_chat(connection, chat);
    EXPECT_TRUE(row && row->has_value());
    return (row && *row) ? (*row)->app_server_thread_id : std::nullopt;
  }
  std::vector<std::string> markers() {
    auto connection = open();
    auto found = local_state::list_settings_with_prefix(connection, "director-history-cleanup-pending-v1:");
    EXPECT_TRUE(found);
    return found ? *found : std::vector<std::string>{};
  }
  path_policy::ProjectRoot support_root() {
    auto opened = open_history_support_authority(support().string());
    if (!opened) {
      ADD_FAILURE() << opened.error().text();
      std::abort();
    }
    return std::move(*opened);
  }
  path_policy::ProjectRoot history_root() {
    auto opened = open_codex_history_root(support_root());
    if (!opened || !*opened) {
      ADD_FAILURE() << (opened ? "absent" : opened.error().text());
      std::abort();
    }
    return std::move(**opened);
  }
  std::vector<std::string> purge_folders(const fs::path& folder) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".director-history-purge-")) found.push_back(name);
    }
    return found;
  }

 private:
  std::uint64_t inode_ = 0;
};

TEST(HistoryFolderNames, SessionFolderNameFromChatId) {
  struct Case {
    std::string chat;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"chat-1", "chat-1"},
      {"  a b \t", "a-b"},
      {"a//b", "a-b"},
      {"-a-", "a"},
      {"\xc3\xa9" "7", "7"},
      {"\xc3\xa9/ \xc3\xa9", "session"},
      {"", "session"},
      {"1.2.3", "1.2.3"},
      {"Chat_1.x", "Chat_1.x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chat);
    EXPECT_EQ(chat_session_folder_name(c.chat), c.folder);
  }
  EXPECT_EQ(claude_code_exit_record_path("/b", " a b "), fs::path("/b/sessions/a-b/claude-code/exit.json"));
}

TEST_F(HistoryMaintenanceTest, AuthFileOnlyWhenAPlainFile) {
  const fs::path account = support() / "director-account-v1";
  EXPECT_FALSE(director_account_auth_file(support()));
  fs::create_directories(account / "auth.json");
  EXPECT_FALSE(director_account_auth_file(support()));
  fs::remove(account / "auth.json");
  write_file(account / "real.json", "{}");
  fs::create_symlink(account / "real.json", account / "auth.json");
  EXPECT_FALSE(director_account_auth_file(support()));
  fs::remove(account / "auth.json");
  write_file(account / "auth.json", "{}");
  EXPECT_EQ(director_account_auth_file(support()), account / "auth.json");
}

TEST_F(HistoryMaintenanceTest, SupportAndHistoryRootOpen) {
  EXPECT_EQ(error_of(open_history_support_authority("relative/support")), "local_director_history_support_invalid");
  EXPECT_EQ(error_of(open_history_support_authority((base() / "missing").string())),
            "local_director_history_support_invalid");
  auto support = support_root();
  auto absent = open_codex_history_root(support);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  write_file(history(), "a file where the folder belongs");
  EXPECT_EQ(error_of(open_codex_history_root(support)), "local_director_history_root_invalid");
  fs::remove(history());
  fs::create_directory(history());
  auto present = open_codex_history_root(support);
  ASSERT_TRUE(present && *present);
}

TEST_F(HistoryMaintenanceTest, FirstLockCreatesAnOwnerOnlyFileAndThreadsExcludeEachOther) {
  auto support = support_root();
  auto first = acquire_history_lifecycle_lock(support);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(permissions_of(lock_file()), fs::perms::owner_read | fs::perms::owner_write);

  // A second holder in another thread waits on its own descriptor until the first lets go.
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    auto second = acquire_history_lifecycle_lock(support);
    EXPECT_TRUE(second) << second.error().text();
    acquired = true;
  });
  std::this_thread::sleep_for(250ms);
  EXPECT_FALSE(acquired);
  first->reset();
  waiter.join();
  EXPECT_TRUE(acquired);
  EXPECT_TRUE(fs::exists(lock_file()));
}

TEST_F(HistoryMaintenanceTest, LockHeldByAnotherProcessIsWaitedFor) {
  auto support = support_root();
  ASSERT_TRUE(acquire_history_lifecycle_lock(support));  // creates the file; released at once
  auto holder = framework::testing::ChildProcess::start(
      {"flock", "-x", lock_file().string(), "sh", "-c", "echo held; sleep 0.4"});
  ASSERT_TRUE(holder);
  ASSERT_EQ(holder->read_line(5s), "held");
  const auto start = std::chrono::steady_clock::now();
  auto lock = acquire_history_lifecycle_lock(support);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(lock) << lock.error().text();
  EXPECT_GE(waited, 200ms);
  EXPECT_EQ(holder->wait(5s), 0);
}

TEST_F(HistoryMaintenanceTest, LockHeldTooLongIsBusyAfterTenSeconds) {
  auto support = support_root();
  auto held = acquire_history_lifecycle_lock(support);
  ASSERT_TRUE(held);
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  EXPECT_EQ(error_of(acquire_history_lifecycle_lock(support)), "local_director_history_lock_busy");
  const auto sleeps = fake.sleeps();
  ASSERT_EQ(sleeps.size(), 100u);
  EXPECT_TRUE(std::ranges::all_of(sleeps, [](auto slept) { return slept == 100ms; }));
}

TEST_F(HistoryMaintenanceTest, LockFileThatIsNotAPlainOwnerOnlyFileIsInvalid) {
  auto held = support_root();
  write_file(support() / "elsewhere", "");
  fs::create_symlink(support() / "elsewhere", lock_file());
  EXPECT_TRUE(error_of(acquire_history_lifecycle_lock(held)).starts_with("local_director_history_lock_invalid:"));
  fs::remove(lock_file());
  write_file(lock_file(), "");
  fs::permissions(lock_file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(error_of(acquire_history_lifecycle_lock(held)).starts_with("local_director_history_lock_invalid:"));
  EXPECT_TRUE(fs::is_regular_file(support() / "elsewhere"));
}

TEST_F(HistoryMaintenanceTest, ChatPurgeClearsTheThreadAndMovesTheSessionAside) {
  const std::string chat = make_chat("thread-1");
  const std::string other = make_chat("thread-2");
  write_file(history() / "sessions" / chat / "codex-home" / "rollout.jsonl", "{}\n");
  write_file(history() / "sessions" / other / "codex-home" / "rollout.jsonl", "{}\n");
  auto root = history_root();
  ASSERT_EQ(error_of(purge_chat_history(database(), &root, chat)), "<ok>");
  EXPECT_EQ(thread_of(chat), std::nullopt);
  EXPECT_EQ(thread_of(other), "thread-2");
  EXPECT_TRUE(markers().empty());
  EXPECT_FALSE(fs::exists(history() / "sessions" / chat));
  EXPECT_TRUE(fs::exists(history() / "sessions" / other / "codex-home" / "rollout.jsonl"));
  EXPECT_TRUE(purge_folders(history()).empty());
  EXPECT_EQ(last_history_cleanup_deferral(), std::optional<std::string>(""));

  // A chat without a session folder, and a purge without a history root, only clear the thread.
  const std::string bare = make_chat("thread-3");
  EXPECT_EQ(error_of(purge_chat_history(database(), &root, bare)), "<ok>");
  const std::string no_root = make_chat("thread-4");
  EXPECT_EQ(error_of(purge_chat_history(database(), nullptr, no_root)), "<ok>");
  EXPECT_EQ(thread_of(bare), std::nullopt);
  EXPECT_EQ(thread_of(no_root), std::nullopt);
  EXPECT_TRUE(markers().empty());
}

TEST_F(HistoryMaintenanceTest, ChatPurgeOfAnUnknownChatLeavesNoMarker) {
  EXPECT_EQ(error_of(purge_chat_history(database(), nullptr, "no-such-chat")), "chat_not_found");
  EXPECT_TRUE(markers().empty());
}

TEST_F(HistoryMaintenanceTest, FailedDetachKeepsTheMarkerAndTheClearedThread) {
  const std::string chat = make_chat("thread-1");
  write_file(history() / "sessions" / chat / "codex-home" / "rollout.jsonl", "{}\n");
  auto root = history_root();
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::io, 1);
  const auto purged = purge_chat_history(database(), &root, chat);
  platform::clear_faults();
  EXPECT_TRUE(error_of(purged).starts_with("local_director_history_detach_failed:")) << error_of(purged);
  EXPECT_EQ(thread_of(chat), std::nullopt);
  EXPECT_EQ(markers(), std::vector<std::string>{chat});
  EXPECT_TRUE(fs::exists(history() / "sessions" / chat / "codex-home" / "rollout.jsonl"));

  // The next purge of the chat finishes the work and drops the marker.
  EXPECT_EQ(error_of(purge_chat_history(database(), &root, chat)), "<ok>");
  EXPECT_TRUE(markers().empty());
  EXPECT_FALSE(fs::exists(history() / "sessions" / chat));
}

TEST_F(HistoryMaintenanceTest, PurgeOfEveryChatMovesSessionsAsideAndDropsEveryMarker) {
  const std::string first = make_chat("thread-1");
  const std::string second = make_chat("thread-2");
  {
    auto connection = open();
    ASSERT_TRUE(local_state::clear_chat_app_server_thread_id(connection, second));  // an interrupted chat purge
  }
  write_file(history() / "sessions" / first / "codex-home" / "rollout.jsonl", "{}\n");
  write_file(support() / "outside.txt", "kept");
  auto root = history_root();
  ASSERT_EQ(error_of(purge_all_chat_histories(database(), &root, HistoryPurgeMarking::purge_requested)), "<ok>");
  EXPECT_EQ(thread_of(first), std::nullopt);
  EXPECT_TRUE(markers().empty());
  EXPECT_FALSE(fs::exists(history() / "sessions"));
  EXPECT_TRUE(purge_folders(history()).empty());
  EXPECT_EQ(last_history_cleanup_deferral(), std::optional<std::string>(""));
  EXPECT_EQ(read_file(support() / "outside.txt"), "kept");

  // A fresh install: no history root, nothing in the database.
  EXPECT_EQ(error_of(purge_all_chat_histories(database(), nullptr, HistoryPurgeMarking::purge_requested)), "<ok>");
}

TEST_F(HistoryMaintenanceTest, UnreadableNeverReplacesARequestedPurge) {
  const std::string chat = make_chat("thread-1");
  write_file(history() / "sessions" / chat / "codex-home" / "rollout.jsonl", "{}\n");
  auto root = history_root();
  // Each purge fails at its detach, so the all-chats marker it wrote stays to be read.
  auto purge_failing = [&](HistoryPurgeMarking marking) -> std::optional<std::string> {
    platform::inject_fault(platform::FaultPoint::rename, platform::errors::io, 1);
    const auto purged = purge_all_chat_histories(database(), &root, marking);
    platform::clear_faults();
    EXPECT_TRUE(error_of(purged).starts_with("local_director_history_detach_failed:")) << error_of(purged);
    auto connection = open();
    auto value = local_state::read_setting(connection, local_state::setting_keys::history_cleanup_all);
    EXPECT_TRUE(value);
    return value ? *value : std::nullopt;
  };
  EXPECT_EQ(purge_failing(HistoryPurgeMarking::sessions_unreadable), "unreadable");
  EXPECT_EQ(purge_failing(HistoryPurgeMarking::purge_requested), "all");
  EXPECT_EQ(purge_failing(HistoryPurgeMarking::sessions_unreadable), "all");
  EXPECT_EQ(thread_of(chat), std::nullopt);
}

// The waits of the removal's own schedule among every sleep the fake clock saw.
std::vector<std::chrono::milliseconds> backoff_sleeps(const platform::FakeClock& fake) {
  std::vector<std::chrono::milliseconds> found;
  for (const auto slept : fake.sleeps()) {
    if (slept >= 20ms && slept <= 500ms) found.push_back(slept);
  }
  return found;
}

TEST_F(HistoryMaintenanceTest, RemovalBacksOffThenDefersAfterTenSecondsWithoutProgress) {
  write_file(history() / ".director-history-purge-a" / "held", "x");
  write_file(history() / "sessions" / "chat" / "kept", "x");
  auto root = history_root();
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  platform::inject_fault(platform::FaultPoint::remove, platform::errors::io, 100000, 0, "held");
  const auto deferred = remove_detached_history_folders(root);
  platform::clear_faults();
  ASSERT_TRUE(deferred);
  EXPECT_EQ(*deferred, "history_cleanup_deferred.app_private_cleanup_retry_required.batch_incomplete");
  EXPECT_EQ(last_history_cleanup_deferral(), deferred);
  const auto sleeps = backoff_sleeps(fake);
  ASSERT_GE(sleeps.size(), 8u);
  EXPECT_EQ(std::vector(sleeps.begin(), sleeps.begin() + 7),
            (std::vector<std::chrono::milliseconds>{20ms, 40ms, 80ms, 160ms, 320ms, 500ms, 500ms}));
  EXPECT_GE(fake.total_slept(), 10s);
  EXPECT_LT(fake.total_slept(), 11s);
  EXPECT_TRUE(fs::exists(history() / ".director-history-purge-a" / "held"));
  EXPECT_TRUE(fs::exists(history() / "sessions" / "chat" / "kept"));

  // Once the entry lets go the next removal finishes and empties the deferral slot.
  EXPECT_EQ(remove_detached_history_folders(root), std::nullopt);
  EXPECT_EQ(last_history_cleanup_deferral(), std::optional<std::string>(""));
  EXPECT_TRUE(purge_folders(history()).empty());
  EXPECT_TRUE(fs::exists(history() / "sessions" / "chat" / "kept"));
}

TEST_F(HistoryMaintenanceTest, RemovalProgressRestartsItsClock) {
  write_file(history() / ".director-history-purge-a" / "held-a", "x");
  write_file(history() / ".director-history-purge-b" / "held-b", "x");
  auto root = history_root();
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  // About 5 s for each folder, more than 10 s in all.
  platform::inject_fault(platform::FaultPoint::remove, platform::errors::io, 15, 0, "held-a");
  platform::inject_fault(platform::FaultPoint::remove, platform::errors::io, 18, 0, "held-b");
  const auto removed = remove_detached_history_folders(root);
  platform::clear_faults();
  EXPECT_EQ(removed, std::nullopt);
  EXPECT_GT(fake.total_slept(), 10s);
  EXPECT_TRUE(purge_folders(history()).empty());
  EXPECT_EQ(last_history_cleanup_deferral(), std::optional<std::string>(""));
  // The back-off starts again at 20 ms after the progress.
  const auto sleeps = backoff_sleeps(fake);
  EXPECT_EQ(std::ranges::count(sleeps, 20ms), 2);
}

TEST_F(HistoryMaintenanceTest, RemovalWithoutDetachedFoldersFinishesAtOnce) {
  fs::create_directories(history() / "sessions");
  auto root = history_root();
  EXPECT_EQ(remove_detached_history_folders(root), std::nullopt);
  EXPECT_EQ(last_history_cleanup_deferral(), std::optional<std::string>(""));
  const auto counted = count_detached_history_entries(root);
  EXPECT_TRUE(counted.known);
  EXPECT_EQ(counted.count, 0u);
  write_file(history() / ".director-history-purge-x" / "a" / "b", "x");
  auto again = count_detached_history_entries(root);
  EXPECT_TRUE(again.known);
  EXPECT_EQ(again.count, 3u);
}

void write_marker(local_state::LocalStateConnection& connection, const std::string& key, const std::string& value) {
  ASSERT_TRUE(local_state::write_setting(connection, key, value));
}

TEST_F(HistoryMaintenanceTest, CleanupPassWithTheAllMarkerDetachesSessionsOnceAndDropsEveryMarker) {
  const std::string chat = make_chat(std::nullopt);
  {
    auto connection = open();
    write_marker(connection, "director-history-cleanup-pending-v1:all", "all");
    write_marker(connection, "director-history-cleanup-pending-v1:chat:" + chat, chat);
    write_marker(connection, "director-history-cleanup-pending-v1:chat:a/b", "a/b");
  }
  write_file(history() / "sessions" / chat / "codex-home" / "rollout.jsonl", "{}\n");
  write_file(support() / "outside.txt", "kept");
  ::testing::internal::CaptureStderr();
  const auto cleaned = clean_director_history(database(), support());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(error_of(cleaned), "<ok>");
  EXPECT_NE(err.find("reconcile_codex_sessions_not_built"), std::string::npos);
  EXPECT_TRUE(markers().empty());
  EXPECT_FALSE(fs::exists(history() / "sessions"));
  EXPECT_TRUE(purge_folders(history()).empty());
  EXPECT_EQ(read_file(support() / "outside.txt"), "kept");
}

TEST_F(HistoryMaintenanceTest, CleanupPassRefusesAMarkerThatNamesNoChatFolder) {
  for (const std::string bad : {"a/b", "..", "x..y"}) {
    SCOPED_TRACE(bad);
    {
      auto connection = open();
      ASSERT_TRUE(local_state::clear_director_history_cleanup_markers(connection));
      write_marker(connection, "director-history-cleanup-pending-v1:chat:" + bad, bad);
    }
    write_file(history() / "sessions" / "a" / "b" / "rollout.jsonl", "{}\n");
    EXPECT_EQ(error_of(clean_director_history(database(), support())), "local_director_history_pending_marker_invalid");
    EXPECT_EQ(markers(), std::vector<std::string>{bad});
    EXPECT_TRUE(fs::exists(history() / "sessions" / "a" / "b" / "rollout.jsonl"));
    EXPECT_TRUE(purge_folders(history()).empty());
  }
}

TEST_F(HistoryMaintenanceTest, CleanupPassFinishesAChatPurgeKilledHalfWay) {
  const std::string chat = make_chat("thread-1");
  const std::string other = make_chat("thread-2");
  write_file(history() / "sessions" / chat / "codex-home" / "rollout.jsonl", "{}\n");
  write_file(history() / "sessions" / other / "codex-home" / "rollout.jsonl", "{}\n");
  write_file(support() / "outside.txt", "kept");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The purge marks the chat, then keeps retrying a busy session folder until it is killed.
    platform::inject_fault(platform::FaultPoint::rename, platform::errors::busy, 1000000);
    auto support_root = open_history_support_authority(support().string());
    if (!support_root) ::_exit(2);
    auto root = open_codex_history_root(*support_root);
    if (!root || !*root) ::_exit(3);
    (void)purge_chat_history(database(), &**root, chat);
    ::_exit(4);
  }
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (markers().empty() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(markers(), std::vector<std::string>{chat});
  EXPECT_EQ(thread_of(chat), std::nullopt);
  EXPECT_TRUE(fs::exists(history() / "sessions" / chat));

  ::testing::internal::CaptureStderr();
  const auto cleaned = clean_director_history(database(), support());
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_EQ(error_of(cleaned), "<ok>");
  EXPECT_TRUE(markers().empty());
  EXPECT_FALSE(fs::exists(history() / "sessions" / chat));
  EXPECT_TRUE(fs::exists(history() / "sessions" / other / "codex-home" / "rollout.jsonl"));
  EXPECT_EQ(thread_of(other), "thread-2");
  EXPECT_TRUE(purge_folders(history()).empty());
  EXPECT_EQ(read_file(support() / "outside.txt"), "kept");
}

TEST_F(HistoryMaintenanceTest, PurgeOfAllHistoryOnAFreshInstall) {
  const std::string chat = make_chat("thread-1");
  ASSERT_EQ(error_of(purge_director_history(database(), support())), "<ok>");
  EXPECT_EQ(thread_of(chat), std::nullopt);
  EXPECT_TRUE(markers().empty());
  EXPECT_FALSE(fs::exists(history()));
  EXPECT_EQ(error_of(purge_director_history(database(), base() / "missing")), "local_director_history_support_invalid");
}

TEST_F(HistoryMaintenanceTest, HistoryIsClearOnlyWhenNothingIsLeft) {
  auto clear = [&]() {
    auto answer = is_director_history_clear(database(), support());
    EXPECT_TRUE(answer) << answer.error().text();
    return answer && *answer;
  };
  EXPECT_TRUE(clear());  // no history folder at all
  fs::create_directories(history() / "sessions");
  EXPECT_TRUE(clear());

  fs::create_directory(history() / ".director-history-purge-x");
  EXPECT_FALSE(clear());
  fs::remove(history() / ".director-history-purge-x");
  EXPECT_TRUE(clear());

  write_file(history() / "sessions" / "stray", "");
  EXPECT_FALSE(clear());
  fs::remove(history() / "sessions" / "stray");

  const std::string chat = make_chat(std::nullopt);
  {
    auto connection = open();
    write_marker(connection, "director-history-cleanup-pending-v1:chat:" + chat, chat);
  }
  EXPECT_FALSE(clear());
  {
    auto connection = open();
    ASSERT_TRUE(local_state::clear_director_history_cleanup_markers(connection));
    write_marker(connection, "director-history-cleanup-pending-v1:all", "unreadable");
  }
  EXPECT_FALSE(clear());
  {
    auto connection = open();
    ASSERT_TRUE(local_state::clear_director_history_cleanup_markers(connection));
    ASSERT_TRUE(local_state::set_chat_app_server_thread_id(connection, chat, "thread-1"));
  }
  EXPECT_FALSE(clear());
}

TEST_F(HistoryMaintenanceTest, ResetIsAnnouncedOnTheErrorStream) {
  ::testing::internal::CaptureStderr();
  report_director_history_reset(database(), "reconcile:session_missing");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("director_history_reset:reconcile:session_missing\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quillory::director
