#include "director/history_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "director/director_lifecycle.h"
#include "director_fixture.h"
#include "lifecycle_fixture.h"
#include "local_state/connection.h"
#include "local_state/settings.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
using testing::error_of;

class HistoryGateTest : public testing::DirectorFolder {
 protected:
  void SetUp() override {
    DirectorFolder::SetUp();
    database_ = base() / "state" / "quillory.db";
    support_ = base() / "support";
    std::filesystem::create_directory(support_);
    auto connection = local_state::open_local_state_db(database_);
    ASSERT_TRUE(connection) << connection.error().text();
  }

  common::Result<void> enter(const std::string& chat) {
    return enter_turn_history_gate(lifecycle_, chat, database_, support_);
  }
  common::ClassifiedResult<void> leave(const std::string& chat) {
    return leave_turn_history_gate(lifecycle_, chat, database_, support_);
  }
  std::vector<std::string> registered() {
    std::lock_guard guard(lifecycle_.history_mutex);
    return {lifecycle_.history_chats.begin(), lifecycle_.history_chats.end()};
  }
  bool exclusive() {
    std::lock_guard guard(lifecycle_.history_mutex);
    return lifecycle_.exclusive_history_maintenance;
  }

  testing::NoSystemBus no_bus_;
  DirectorLifecycle lifecycle_;
  std::filesystem::path database_;
  std::filesystem::path support_;
};

TEST_F(HistoryGateTest, ChatIdsAreCheckedBeforeAnythingIsRegistered) {
  struct Case {
    std::string chat;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", false},
      {std::string(161, 'a'), false},
      {"chat 1", false},
      {"chat/1", false},
      {"chat-\xc3\xa9", false},
      {".", false},
      {"..", false},
      {"a..b", false},
      {".a.", true},
      {std::string(160, 'a'), true},
      {"Chat-1.x_Y", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chat.size() > 20 ? std::to_string(c.chat.size()) + " bytes" : c.chat);
    auto entered = enter(c.chat);
    if (!c.valid) {
      EXPECT_EQ(error_of(entered), "local_director_history_chat_invalid");
      EXPECT_TRUE(registered().empty());
      continue;
    }
    ASSERT_EQ(error_of(entered), "<ok>");
    EXPECT_EQ(registered(), std::vector<std::string>{c.chat});
    EXPECT_EQ(error_of(leave(c.chat)), "<ok>");
    EXPECT_TRUE(registered().empty());
    EXPECT_FALSE(exclusive());
  }
}

TEST_F(HistoryGateTest, ASecondTurnInTheSameChatIsRefusedAndOtherChatsJoin) {
  ASSERT_EQ(error_of(enter("chat-a")), "<ok>");
  EXPECT_EQ(error_of(enter("chat-a")), "local_director_chat_turn_in_progress");
  ASSERT_EQ(error_of(enter("chat-b")), "<ok>");
  EXPECT_EQ(registered(), (std::vector<std::string>{"chat-a", "chat-b"}));
  EXPECT_EQ(error_of(leave("chat-a")), "<ok>");
  EXPECT_EQ(error_of(leave("chat-a")), "local_director_history_gate_invalid");
  EXPECT_EQ(error_of(leave("chat-b")), "<ok>");
  EXPECT_FALSE(exclusive());
}

TEST_F(HistoryGateTest, DeletionsShareTheHistoryWhileAnotherChatRunsAndTakeItAllWhenIdle) {
  struct Case {
    const char* name;
    std::vector<std::string> running;
    std::vector<std::string> deleted;
    bool exclusive;
  };
  const std::vector<Case> cases = {
      {"another chat runs", {"chat-a"}, {"chat-b", "chat-c"}, false},
      {"empty list beside a turn", {"chat-a"}, {}, false},
      {"idle", {}, {"chat-b"}, true},
      {"idle, empty list", {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& chat : c.running) ASSERT_EQ(error_of(enter(chat)), "<ok>");
    std::optional<bool> told;
    std::vector<std::string> during;
    std::string turn_in_deleted_chat;
    auto report = delete_with_history_gate(lifecycle_, c.deleted, [&](bool exclusive_deletion) -> common::Result<int> {
      told = exclusive_deletion;
      during = registered();
      if (!c.deleted.empty() && !exclusive_deletion) turn_in_deleted_chat = error_of(enter(c.deleted.front()));
      return 7;
    });
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(*report, 7);
    EXPECT_EQ(told, c.exclusive);
    std::vector<std::string> expected = c.running;
    if (!c.exclusive) expected.insert(expected.end(), c.deleted.begin(), c.deleted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(during, expected);
    if (!c.deleted.empty() && !c.exclusive) {
      EXPECT_EQ(turn_in_deleted_chat, "local_director_chat_turn_in_progress");
    }
    EXPECT_EQ(registered(), c.running);  // the deleted chats are let go again
    EXPECT_FALSE(exclusive());
    for (const auto& chat : c.running) ASSERT_EQ(error_of(leave(chat)), "<ok>");
  }
}

TEST_F(HistoryGateTest, ATurnStartedDuringAnExclusiveDeletionWaitsForItsEnd) {
  std::atomic<bool> deletion_over{false};
  std::atomic<bool> admitted{false};
  std::string turn_error;
  std::thread turn;
  auto report = delete_with_history_gate(lifecycle_, {"chat-b"}, [&](bool exclusive_deletion) -> common::Result<int> {
    EXPECT_TRUE(exclusive_deletion);
    turn = std::thread([&] {
      turn_error = error_of(enter("chat-c"));
      EXPECT_TRUE(deletion_over.load());
      admitted = true;
    });
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(admitted.load());
    deletion_over = true;
    return 1;
  });
  ASSERT_TRUE(report);
  turn.join();
  EXPECT_EQ(turn_error, "<ok>");
  EXPECT_EQ(registered(), std::vector<std::string>{"chat-c"});
  EXPECT_EQ(error_of(leave("chat-c")), "<ok>");
}

TEST_F(HistoryGateTest, ADeletionWaitsUntilItsChatsHaveNoChild) {
  ASSERT_EQ(error_of(enter("chat-a")), "<ok>");
  {
    std::lock_guard guard(lifecycle_.mutex);
    lifecycle_.state.child_chats[4242] = "chat-b";
  }
  EXPECT_FALSE(chat_has_no_director_child(lifecycle_, "chat-b"));
  EXPECT_TRUE(chat_has_no_director_child(lifecycle_, "chat-a"));
  std::atomic<bool> child_gone{false};
  std::thread ending([&] {
    std::this_thread::sleep_for(150ms);
    std::lock_guard guard(lifecycle_.mutex);
    lifecycle_.state.child_chats.erase(4242);
    child_gone = true;
  });
  auto report = delete_with_history_gate(lifecycle_, {"chat-b"}, [&](bool exclusive_deletion) -> common::Result<int> {
    EXPECT_FALSE(exclusive_deletion);
    EXPECT_TRUE(child_gone.load());
    return 1;
  });
  ending.join();
  EXPECT_TRUE(report);
  EXPECT_EQ(error_of(leave("chat-a")), "<ok>");
}

TEST_F(HistoryGateTest, MarkedHistoryThatCannotBeCleanedRefusesTheFirstTurnAndFreesTheGate) {
  {
    auto connection = local_state::open_local_state_db(database_);
    ASSERT_TRUE(connection);
    // A marker that names no chat's folder cannot be finished.
    ASSERT_TRUE(local_state::write_setting(
        *connection, std::string(local_state::setting_keys::history_cleanup_chat_prefix) + "x", "../x"));
  }
  EXPECT_EQ(error_of(enter("chat-a")), "local_director_history_pending_marker_invalid");
  EXPECT_TRUE(registered().empty());
  EXPECT_FALSE(exclusive());
}

class HistoryRecoveryTest : public HistoryGateTest {
 protected:
  // Closes the lifecycle as a turn that could not prove its children gone does.
  std::uint64_t close_for_recovery() {
    std::lock_guard guard(lifecycle_.mutex);
    auto closed = close_lifecycle_locked(lifecycle_.state, LifecyclePhase::Closed, false);
    EXPECT_TRUE(closed);
    lifecycle_.state.history_recovery_pending = true;
    return lifecycle_.state.epoch;
  }
  std::pair<bool, bool> pending_and_permitted() {
    std::lock_guard guard(lifecycle_.mutex);
    return {lifecycle_.state.history_recovery_pending, lifecycle_.state.reopen_permitted};
  }
};

TEST_F(HistoryRecoveryTest, NothingPendingReturnsAtOnceWithoutDraining) {
  {
    std::lock_guard guard(lifecycle_.mutex);
    lifecycle_.state.active_turns = 1;  // a drain would wait 30 seconds for it
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(run_pending_history_recovery(lifecycle_, database_, support_)), "<ok>");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  std::lock_guard guard(lifecycle_.mutex);
  lifecycle_.state.active_turns = 0;
}

TEST_F(HistoryRecoveryTest, ARecoveryDrainsCleansAndPermitsTheReopen) {
  close_for_recovery();
  EXPECT_EQ(pending_and_permitted(), std::make_pair(true, false));
  EXPECT_EQ(error_of(run_pending_history_recovery(lifecycle_, database_, support_)), "<ok>");
  EXPECT_EQ(pending_and_permitted(), std::make_pair(false, true));
}

TEST_F(HistoryRecoveryTest, TheOwnerMustHoldTheClosedIdleEpoch) {
  testing::open_for(lifecycle_, "acct-1");
  {
    std::lock_guard guard(lifecycle_.mutex);
    lifecycle_.state.history_recovery_pending = true;
  }
  EXPECT_EQ(error_of(run_pending_history_recovery(lifecycle_, database_, support_)),
            "local_director_history_recovery_owner_stale");
  EXPECT_EQ(error_of(check_history_recovery_owner(lifecycle_, current_lifecycle_epoch(lifecycle_))),
            "local_director_history_recovery_owner_stale");

  const std::uint64_t epoch = close_for_recovery();
  EXPECT_EQ(error_of(check_history_recovery_owner(lifecycle_, epoch - 1)),
            "local_director_history_recovery_owner_stale");
  {
    std::lock_guard guard(lifecycle_.mutex);
    lifecycle_.state.lease_sections = 1;
  }
  EXPECT_EQ(error_of(check_history_recovery_owner(lifecycle_, epoch)), "local_director_history_recovery_owner_stale");
  {
    std::lock_guard guard(lifecycle_.mutex);
    lifecycle_.state.lease_sections = 0;
  }
  EXPECT_EQ(error_of(check_history_recovery_owner(lifecycle_, epoch)), "<ok>");
  EXPECT_EQ(pending_and_permitted(), std::make_pair(false, true));
  EXPECT_FALSE(lifecycle_is_replacing(lifecycle_));
}

}  // namespace
}  // namespace quillory::director
