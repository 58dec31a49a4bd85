#include "director/history_maintenance.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <tuple>
#include <chrono>
#include <thread>
#include <vector>

#include "director/history_cleanup.h"
#include "director/history_reconcile.h"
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
  const auto cleaned = clean_director_history(database(), support());
  ASSERT_EQ(error_of(cleaned), "<ok>");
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
  write_file(history() / "sessions" / other / "codex-home" / "sessions" / "2026" / "rollout.jsonl", "{}\n");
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
  EXPECT_TRUE(fs::exists(history() / "sessions" / other / "codex-home" / "sessions" / "2026" / "rollout.jsonl"));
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

// ---- thread and session folder agreement ----

// A fake clock that runs a hook when the code under test sleeps a given time, to change the
// world between two tries.
class HookedClock final : public platform::Clock {
 public:
  explicit HookedClock(std::chrono::system_clock::time_point wall) : fake_(wall) {}
  std::chrono::steady_clock::time_point now() override { return fake_.now(); }
  std::chrono::system_clock::time_point wall_now() override { return fake_.wall_now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    fake_.sleep_for(duration);
    if (duration == on_sleep && hook) hook();
  }
  bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout,
                const std::function<bool()>& ready) override {
    return fake_.wait_for(cv, lock, timeout, ready);
  }
  std::vector<std::chrono::milliseconds> sleeps() const { return fake_.sleeps(); }

  std::chrono::nanoseconds on_sleep{0};
  std::function<void()> hook;

 private:
  platform::FakeClock fake_;
};

class HistoryReconcileTest : public HistoryMaintenanceTest {
 protected:
  fs::path session(const std::string& chat) const { return history() / "sessions" / chat; }
  fs::path rollout(const std::string& chat) const {
    return session(chat) / "codex-home" / "sessions" / "2026" / "12" / "rollout-1.jsonl";
  }
  // What the Codex app server leaves after a turn: a non-empty rollout, its configuration and a
  // scratch folder.
  void codex_session(const std::string& chat) const {
    write_file(rollout(chat), "{\"type\":\"session_meta\"}\n");
    write_file(session(chat) / "codex-home" / "config.toml", "model = \"x\"\n");
    write_file(session(chat) / "codex-home" / "tmp" / "scratch", "x");
  }
  // Every entry of the tree (the folder itself included) last changed `seconds` ago.
  static void age_tree(const fs::path& folder, std::int64_t seconds) {
    const auto then = std::chrono::system_clock::now() - std::chrono::seconds(seconds);
    const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch()).count();
    const timespec times[2] = {{since_epoch, 0}, {since_epoch, 0}};
    std::vector<fs::path> entries{folder};
    for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.push_back(entry.path());
    // Deepest first, so that setting a child's time cannot touch its folder's afterwards.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      ASSERT_EQ(::utimensat(AT_FDCWD, it->c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << *it;
    }
  }
  // The reset notices of a run, in order.
  static std::vector<std::string> notices(const std::string& err) {
    std::vector<std::string> found;
    std::size_t at = 0;
    constexpr std::string_view head = "director_history_reset:";
    while ((at = err.find(head, at)) != std::string::npos) {
      const std::size_t end = err.find('\n', at);
      found.push_back(err.substr(at + head.size(), end - at - head.size()));
      at = end;
    }
    return found;
  }
  std::pair<std::string, std::vector<std::string>> clean() {
    ::testing::internal::CaptureStderr();
    const auto cleaned = clean_director_history(database(), support());
    return {error_of(cleaned), notices(::testing::internal::GetCapturedStderr())};
  }
  std::pair<std::string, std::vector<std::string>> check(std::string_view chat) {
    ::testing::internal::CaptureStderr();
    const auto checked = check_chat_history_before_turn(database(), support(), chat);
    return {error_of(checked), notices(::testing::internal::GetCapturedStderr())};
  }
};

TEST_F(HistoryReconcileTest, AnythingButChatFoldersInSessionsResetsEveryChat) {
  for (const std::string stray : {"a-file", "has space"}) {
    SCOPED_TRACE(stray);
    const std::string first = make_chat("thread-1");
    const std::string second = make_chat("thread-2");
    codex_session(first);
    codex_session(second);
    if (stray == "a-file") {
      write_file(history() / "sessions" / stray, "");
    } else {
      fs::create_directories(history() / "sessions" / stray);
    }
    write_file(support() / "outside.txt", "kept");
    const auto [result, reset] = clean();
    ASSERT_EQ(result, "<ok>");
    EXPECT_EQ(reset, std::vector<std::string>{"reconcile:all:sessions_scan"});
    EXPECT_EQ(thread_of(first), std::nullopt);
    EXPECT_EQ(thread_of(second), std::nullopt);
    EXPECT_FALSE(fs::exists(history() / "sessions"));
    EXPECT_TRUE(markers().empty());
    EXPECT_TRUE(purge_folders(history()).empty());
    EXPECT_EQ(read_file(support() / "outside.txt"), "kept");
  }

  // While that reset runs, the all-chats marker says why; a detach that fails leaves it so.
  const std::string chat = make_chat("thread-3");
  codex_session(chat);
  write_file(history() / "sessions" / "stray", "");
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::io, 1);
  EXPECT_TRUE(clean().first.starts_with("local_director_history_detach_failed:"));
  platform::clear_faults();
  EXPECT_EQ(markers(), std::vector<std::string>{"unreadable"});
}

TEST_F(HistoryReconcileTest, EachSessionFolderMustBelongToAChatWithAThread) {
  const std::string kept = make_chat("thread-1");
  const std::string stale = make_chat(std::nullopt);
  const std::string lost = make_chat("thread-3");
  codex_session(kept);
  codex_session(stale);
  codex_session("deleted-chat");
  const auto [result, reset] = clean();
  ASSERT_EQ(result, "<ok>");
  // Only the chat whose conversation is gone is announced; the orphan and the stale folder go
  // quietly.
  EXPECT_EQ(reset, std::vector<std::string>{"reconcile:session_missing"});
  EXPECT_EQ(thread_of(lost), std::nullopt);
  EXPECT_FALSE(fs::exists(session(stale)));
  EXPECT_FALSE(fs::exists(session("deleted-chat")));
  EXPECT_TRUE(purge_folders(history()).empty());
  // The kept session lost its scratch folder and configuration, not its rollout.
  EXPECT_EQ(thread_of(kept), "thread-1");
  EXPECT_TRUE(fs::exists(rollout(kept)));
  EXPECT_FALSE(fs::exists(session(kept) / "codex-home" / "tmp"));
  EXPECT_FALSE(fs::exists(session(kept) / "codex-home" / "config.toml"));
  EXPECT_TRUE(markers().empty());
}

TEST_F(HistoryReconcileTest, ScratchFoldersThatCannotBeRemovedResetTheChatOnce) {
  const std::string chat = make_chat("thread-1");
  codex_session(chat);
  platform::FakeClock fake(std::chrono::system_clock::now());
  platform::ScopedClockOverride use(fake);
  platform::inject_fault(platform::FaultPoint::remove, platform::errors::io, 3, 0, "scratch");
  const auto [result, reset] = clean();
  ASSERT_EQ(result, "<ok>");
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_TRUE(reset[0].starts_with("reconcile:transients:local_director_history_transient_scrub_failed:tmp:"))
      << reset[0];
  EXPECT_EQ(thread_of(chat), std::nullopt);
  EXPECT_FALSE(fs::exists(session(chat)));
  const auto sleeps = fake.sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 250ms), 1);
}

TEST_F(HistoryReconcileTest, WithoutTheHistoryRootOrSessionsThreadsAreClearedQuietly) {
  const std::string chat = make_chat("thread-1");
  auto [result, reset] = clean();
  ASSERT_EQ(result, "<ok>");
  EXPECT_TRUE(reset.empty());
  EXPECT_EQ(thread_of(chat), std::nullopt);
  EXPECT_FALSE(fs::exists(history()));

  const std::string other = make_chat("thread-2");
  fs::create_directories(history());
  std::tie(result, reset) = clean();
  ASSERT_EQ(result, "<ok>");
  EXPECT_TRUE(reset.empty());
  EXPECT_EQ(thread_of(other), std::nullopt);
  EXPECT_TRUE(markers().empty());
}

TEST_F(HistoryReconcileTest, HealthCheckFailingTwiceThenPassingKeepsTheSession) {
  const std::string chat = make_chat("thread-1");
  codex_session(chat);
  write_file(rollout(chat), "");  // no conversation yet: the check fails
  HookedClock clock(std::chrono::system_clock::now());
  platform::ScopedClockOverride use(clock);
  clock.on_sleep = 1s;
  clock.hook = [&] { write_file(rollout(chat), "{\"type\":\"session_meta\"}\n"); };
  const auto [result, reset] = clean();
  ASSERT_EQ(result, "<ok>");
  EXPECT_TRUE(reset.empty());
  EXPECT_EQ(thread_of(chat), "thread-1");
  EXPECT_TRUE(fs::exists(rollout(chat)));
  const auto sleeps = clock.sleeps();
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 250ms), sleeps.end());

  // Three failures reset the chat with the check's own text.
  write_file(rollout(chat), "");
  clock.hook = nullptr;
  const auto [failed, announced] = clean();
  ASSERT_EQ(failed, "<ok>");
  EXPECT_EQ(announced, std::vector<std::string>{"reconcile:scrub:local_director_history_rollout_missing"});
  EXPECT_EQ(thread_of(chat), std::nullopt);
  EXPECT_FALSE(fs::exists(session(chat)));
}

TEST_F(HistoryReconcileTest, ChatCheckKeepsAUsableHistoryAndResetsTheRest) {
  const std::string fresh = make_chat(std::nullopt);
  const std::string healthy = make_chat("thread-1");
  const std::string old = make_chat("thread-2");
  const std::string leftover = make_chat(std::nullopt);
  const std::string lost = make_chat("thread-4");
  codex_session(healthy);
  codex_session(old);
  age_tree(session(old), 31 * 24 * 3600);
  codex_session(leftover);

  EXPECT_EQ(check(fresh), (std::pair<std::string, std::vector<std::string>>{"<ok>", {}}));
  EXPECT_EQ(check(healthy), (std::pair<std::string, std::vector<std::string>>{"<ok>", {}}));
  EXPECT_EQ(thread_of(healthy), "thread-1");
  EXPECT_TRUE(fs::exists(rollout(healthy)));

  EXPECT_EQ(check(old), (std::pair<std::string, std::vector<std::string>>{"<ok>", {"expired"}}));
  EXPECT_EQ(thread_of(old), std::nullopt);
  EXPECT_FALSE(fs::exists(session(old)));

  EXPECT_EQ(check(leftover), (std::pair<std::string, std::vector<std::string>>{"<ok>", {}}));
  EXPECT_FALSE(fs::exists(session(leftover)));

  EXPECT_EQ(check(lost), (std::pair<std::string, std::vector<std::string>>{"<ok>", {"session_missing"}}));
  EXPECT_EQ(thread_of(lost), std::nullopt);
  EXPECT_TRUE(markers().empty());
  EXPECT_TRUE(purge_folders(history()).empty());

  // Without the history root a thread has nothing to resume.
  fs::remove_all(history());
  {
    auto connection = open();
    ASSERT_TRUE(local_state::set_chat_app_server_thread_id(connection, healthy, "thread-1"));
  }
  EXPECT_EQ(check(healthy), (std::pair<std::string, std::vector<std::string>>{"<ok>", {"root_missing"}}));
  EXPECT_EQ(thread_of(healthy), std::nullopt);
}

TEST_F(HistoryReconcileTest, ChatCheckRefusals) {
  const std::string chat = make_chat("thread-1");
  codex_session(chat);
  const std::string other = make_chat(std::nullopt);
  {
    auto connection = open();
    write_marker(connection, "director-history-cleanup-pending-v1:chat:" + other, other);
  }
  // Another chat's pending removal blocks the check before anything is touched.
  EXPECT_EQ(check(chat).first, "local_director_history_cleanup_pending");
  EXPECT_EQ(thread_of(chat), "thread-1");
  {
    auto connection = open();
    ASSERT_TRUE(local_state::clear_director_history_cleanup_markers(connection));
  }
  EXPECT_EQ(check("no-such-chat").first, "chat_not_found");
  for (const std::string& bad : {std::string(161, 'a'), std::string("a/b"), std::string(".."), std::string()}) {
    EXPECT_EQ(check(bad).first, "local_director_history_chat_invalid") << bad;
  }
  EXPECT_TRUE(fs::exists(rollout(chat)));
}

TEST_F(HistoryReconcileTest, ChatCheckOpensTheSessionUpToThreeTimes) {
  const std::string chat = make_chat("thread-1");
  codex_session(chat);
  platform::FakeClock fake(std::chrono::system_clock::now());
  platform::ScopedClockOverride use(fake);
  // Two failed opens, then the session opens and passes its check.
  platform::inject_fault(platform::FaultPoint::open, platform::errors::io, 2, 0, chat);
  EXPECT_EQ(check(chat), (std::pair<std::string, std::vector<std::string>>{"<ok>", {}}));
  EXPECT_EQ(thread_of(chat), "thread-1");
  const auto sleeps = fake.sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 250ms), 1);
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000ms), 1);

  platform::inject_fault(platform::FaultPoint::open, platform::errors::io, 3, 0, chat);
  const auto [result, reset] = check(chat);
  EXPECT_EQ(result, "<ok>");
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_TRUE(reset[0].starts_with("open:")) << reset[0];
  EXPECT_EQ(thread_of(chat), std::nullopt);
}

// ---- deferring a busy detach ----

TEST(HistoryDeferral, OnlyTheBusyClassIsASharingError) {
  using platform::SystemError;
  namespace errors = platform::errors;
  for (const int busy : {errors::busy, errors::text_busy, errors::again}) {
    EXPECT_TRUE(is_transient_sharing_error(common::ClassifiedError(common::ErrorText("x"), SystemError{busy}.kind())));
  }
  for (const int other : {errors::io, errors::pipe, errors::access, errors::no_entry}) {
    EXPECT_FALSE(is_transient_sharing_error(common::ClassifiedError(common::ErrorText("x"), SystemError{other}.kind())));
  }
  // The words of a text never count.
  EXPECT_FALSE(is_transient_sharing_error(common::ClassifiedError(common::ErrorText("Busy (os error 32)"))));
}

TEST_F(HistoryMaintenanceTest, CanDeferHistoryDetachFailureTable) {
  using platform::ErrorClass;
  struct Case {
    const char* text;
    std::optional<ErrorClass> kind;
    std::optional<std::string> all_marker;
    bool deferred;
  };
  const char* detach = "local_director_history_detach_failed:Device or resource busy (os error 16)";
  const std::vector<Case> cases{
      {detach, ErrorClass::transient, std::nullopt, true},
      {detach, ErrorClass::transient, "unreadable", true},
      {detach, ErrorClass::transient, "all", false},
      {detach, ErrorClass::other, std::nullopt, false},
      {detach, ErrorClass::access_denied, std::nullopt, false},
      {detach, std::nullopt, std::nullopt, false},
      {"local_director_history_detach_failed:Access denied (os error 5)", std::nullopt, std::nullopt, false},
      {"local_director_history_lock_busy", ErrorClass::transient, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.all_marker.value_or("no marker"));
    {
      auto connection = open();
      ASSERT_TRUE(local_state::clear_director_history_cleanup_markers(connection));
      if (c.all_marker) write_marker(connection, "director-history-cleanup-pending-v1:all", *c.all_marker);
    }
    EXPECT_EQ(can_defer_history_detach_failure(database(), common::ClassifiedError(common::ErrorText(c.text), c.kind)),
              c.deferred);
  }
  // A database that cannot be opened (a folder stands there) answers false.
  EXPECT_FALSE(can_defer_history_detach_failure(
      support(), common::ClassifiedError(common::ErrorText(detach), ErrorClass::transient)));
}

TEST_F(HistoryMaintenanceTest, AccountCleanUpLeavesABusySessionForLater) {
  const std::string chat = make_chat(std::nullopt);
  write_file(history() / "sessions" / chat / "codex-home" / "sessions" / "r.jsonl", "{}\n");
  {
    auto connection = open();
    write_marker(connection, "director-history-cleanup-pending-v1:chat:" + chat, chat);
  }
  platform::FakeClock fake(std::chrono::system_clock::now());
  platform::ScopedClockOverride use(fake);
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::busy, 1000000);
  ::testing::internal::CaptureStderr();
  const auto deferred = clean_account_history_or_defer(database(), support());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(error_of(deferred), "<ok>");
  EXPECT_NE(err.find("account_session_history_cleanup_left_for_later:local_director_history_detach_failed:"),
            std::string::npos);
  EXPECT_EQ(markers(), std::vector<std::string>{chat});

  // Not while a purge of everything was asked for, and never for other failures.
  {
    auto connection = open();
    write_marker(connection, "director-history-cleanup-pending-v1:all", "all");
  }
  EXPECT_TRUE(error_of(clean_account_history_or_defer(database(), support()))
                  .starts_with("local_director_history_detach_failed:"));
  platform::clear_faults();
  {
    auto connection = open();
    ASSERT_TRUE(local_state::clear_director_history_cleanup_markers(connection));
    write_marker(connection, "director-history-cleanup-pending-v1:chat:" + chat, chat);
  }
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::io, 1);
  EXPECT_TRUE(error_of(clean_account_history_or_defer(database(), support()))
                  .starts_with("local_director_history_detach_failed:"));
  platform::clear_faults();
  EXPECT_EQ(error_of(clean_account_history_or_defer(database(), support())), "<ok>");
  EXPECT_TRUE(markers().empty());
  EXPECT_FALSE(fs::exists(history() / "sessions" / chat));
}

// ---- the Codex storage of a chat ----

TEST_F(HistoryMaintenanceTest, CodexStorageIsMadeOfPrivateFolders) {
  const fs::path root = history();
  ASSERT_TRUE(prepare_codex_session_storage(root, "chat-1"));
  const fs::path home = root / "sessions" / "chat-1" / "codex-home";
  for (const fs::path& folder : {root, root / "sessions", root / "sessions" / "chat-1", home, home / "sqlite", home / "log"}) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder))) << folder;
    EXPECT_EQ(permissions_of(folder), fs::perms::owner_all) << folder;
  }
  // An existing owner-only home passes unchanged.
  write_file(home / "sessions" / "r.jsonl", "{}\n");
  ASSERT_TRUE(prepare_codex_session_storage(root, "chat-1"));
  EXPECT_EQ(read_file(home / "sessions" / "r.jsonl"), "{}\n");

  const std::string unsafe = "codex_app_server_storage_unsafe_after_codex_app_server_storage_";
  auto diagnostic = [&](std::string_view chat) -> std::string {
    auto prepared = prepare_codex_session_storage(root, chat);
    if (prepared) return "<ok>";
    EXPECT_EQ(prepared.error().code, "local_director_unavailable");
    EXPECT_EQ(prepared.error().phase, "starting_app_server");
    EXPECT_EQ(prepared.error().checkpoint, 6);
    EXPECT_FALSE(prepared.error().close);
    EXPECT_FALSE(prepared.error().retry_at.has_value());
    return prepared.error().diagnostic.value_or("<none>");
  };
  // Ids whose folder is not the id itself, or names a folder above it.
  for (const std::string_view chat : {".", "..", "-a", " a", "a b"}) {
    EXPECT_EQ(diagnostic(chat), unsafe + "assert_not_a_private_directory") << chat;
  }
  EXPECT_FALSE(fs::exists(root / "sessions" / "a"));

  // A linked home or a file where a folder belongs.
  fs::create_directories(root / "elsewhere");
  fs::create_directories(root / "sessions" / "chat-2");
  fs::create_directory_symlink(root / "elsewhere", root / "sessions" / "chat-2" / "codex-home");
  EXPECT_EQ(diagnostic("chat-2"), unsafe + "assert_not_a_private_directory");
  write_file(root / "sessions" / "chat-3", "");
  EXPECT_EQ(diagnostic("chat-3"), unsafe + "assert_not_a_private_directory");

  // Other failures by their class: access refused, anything else.
  platform::inject_fault(platform::FaultPoint::make_directory, platform::errors::access, 1, 0, "chat-4");
  EXPECT_EQ(diagnostic("chat-4"), unsafe + "errno_eperm_mkdir");
  platform::inject_fault(platform::FaultPoint::make_directory, platform::errors::io, 1, 0, "chat-4");
  EXPECT_EQ(diagnostic("chat-4"), unsafe + "errno_absent_mkdir");
  EXPECT_EQ(diagnostic("chat-4"), "<ok>");
  EXPECT_FALSE(prepare_codex_session_storage(base() / "missing" / "codex-app-server-v1", "chat-5"));
}

}  // namespace
}  // namespace quillory::director
