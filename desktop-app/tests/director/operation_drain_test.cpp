// Cancel and drain of live operations on a real state database: the interface's cancel, the
// account transition and the exit drain, with turns that end on worker threads and waits that
// run out on the fake clock.

#include <gtest/gtest.h>

#include <thread>

#include "director/operation_drain.h"
#include "local_state/local_state_fixture.h"
#include "local_state/messages.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using local_state::DirectorOperationState;
using local_state::testing::LocalStateTest;

template <class T>
std::string error_or(const common::Result<T>& result, std::string ok) {
  return result ? ok : result.error().text();
}

class OperationDrainTest : public LocalStateTest {
 protected:
  void SetUp() override {
    LocalStateTest::SetUp();
    connection_.emplace(open());
  }
  void TearDown() override {
    for (auto& worker : workers_) worker.join();
    connection_.reset();
    LocalStateTest::TearDown();
  }

  local_state::LocalStateConnection& db() { return *connection_; }

  struct Turn {
    std::string chat;
    std::string id;
    SharedLiveOperation operation;
  };
  // A pending turn of a chat of its own, admitted; `cancelling` asks for its cancel first.
  Turn admitted_turn(bool cancelling = false) {
    Turn turn;
    turn.chat = make_chat(db(), next_folder_++).id;
    turn.id = start_turn(db(), turn.chat);
    if (cancelling) {
      EXPECT_TRUE(local_state::request_director_operation_cancel(db(), turn.chat, turn.id));
    }
    auto admitted = admit_director_operation(registry_, db_path_, turn.chat, turn.id);
    EXPECT_TRUE(admitted) << admitted.error().text();
    if (admitted) turn.operation = admitted->operation;
    return turn;
  }

  // The turn's work: stops at its next check once the flag is set, then leaves the registry.
  void run_until_stopped(const Turn& turn) {
    workers_.emplace_back([this, turn] {
      while (!turn.operation->control->stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_TRUE(release_director_operation(registry_, db_path_, turn.chat, turn.id).has_value());
    });
  }

  std::string row_state(const Turn& turn) {
    auto state = local_state::read_director_operation_state(db(), turn.chat, turn.id);
    if (!state) return state.error().text();
    return *state ? std::string(local_state::director_operation_state_text(**state)) : "no row";
  }

  DirectorOperationRegistry registry_;
  std::optional<local_state::LocalStateConnection> connection_;
  std::vector<std::thread> workers_;
  std::uint64_t next_folder_ = 10;
};

TEST_F(OperationDrainTest, CancelOfARunningTurnWaitsForItAndReportsCancelled) {
  const Turn turn = admitted_turn();
  int hook_runs = 0;
  add_operation_stop_hook(*turn.operation, [&] { ++hook_runs; });
  run_until_stopped(turn);
  auto drained = cancel_and_drain_director_operation(registry_, db_path_, turn.chat, turn.id, kDirectorDrainWait);
  ASSERT_TRUE(drained) << drained.error().text();
  EXPECT_EQ(drained->operation_id, turn.id);
  EXPECT_EQ(drained->state, "cancelled");
  EXPECT_EQ(hook_runs, 1);
  EXPECT_EQ(row_state(turn), "cancelled");
}

TEST_F(OperationDrainTest, CancelOfATurnThatCompletedReportsCompleted) {
  const Turn turn = admitted_turn();
  ASSERT_TRUE(local_state::settle_director_turn_reply(db(), turn.chat, turn.id, {"done"}, {}, std::nullopt,
                                                      std::nullopt));
  run_until_stopped(turn);
  auto drained = cancel_and_drain_director_operation(registry_, db_path_, turn.chat, turn.id, kDirectorDrainWait);
  ASSERT_TRUE(drained) << drained.error().text();
  EXPECT_EQ(drained->state, "completed");
  EXPECT_EQ(row_state(turn), "completed");
}

TEST_F(OperationDrainTest, CancelOfAnUnregisteredPendingRowCancelsItAtOnce) {
  Turn turn;
  turn.chat = make_chat(db(), next_folder_++).id;
  turn.id = start_turn(db(), turn.chat);
  auto drained = cancel_and_drain_director_operation(registry_, db_path_, turn.chat, turn.id, kDirectorDrainWait);
  ASSERT_TRUE(drained) << drained.error().text();
  EXPECT_EQ(drained->state, "cancelled");
  EXPECT_EQ(row_state(turn), "cancelled");
}

TEST_F(OperationDrainTest, CancelUnderAnotherChatChangesNothing) {
  const Turn turn = admitted_turn();
  const std::string other = make_chat(db(), next_folder_++).id;
  auto drained = cancel_and_drain_director_operation(registry_, db_path_, other, turn.id, kDirectorDrainWait);
  EXPECT_EQ(error_or(drained, "ok"), "director_operation_chat_mismatch");
  EXPECT_FALSE(turn.operation->control->stop.load());
  EXPECT_EQ(row_state(turn), "pending");
}

TEST_F(OperationDrainTest, CancelDrainRunsOutOnTheFakeClock) {
  const Turn turn = admitted_turn();
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  const auto start = clock.now();
  auto drained = cancel_and_drain_director_operation(registry_, db_path_, turn.chat, turn.id, kDirectorDrainWait);
  EXPECT_EQ(error_or(drained, "ok"), "director_cancel_drain_timeout");
  EXPECT_EQ(clock.now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(turn.operation->control->stop.load());
  EXPECT_EQ(row_state(turn), "cancelling");
  EXPECT_TRUE(chat_has_live_turn(registry_, turn.chat));
}

TEST_F(OperationDrainTest, AccountTransitionReturnsOnlyThePendingIds) {
  const Turn pending = admitted_turn();
  const Turn cancelling = admitted_turn(true);
  int hook_runs = 0;
  add_operation_stop_hook(*pending.operation, [&] { ++hook_runs; });

  EXPECT_EQ(cancel_operations_for_account_transition(registry_, db_path_), std::vector<std::string>{pending.id});
  EXPECT_TRUE(pending.operation->control->stop.load());
  EXPECT_EQ(hook_runs, 1);
  EXPECT_EQ(row_state(pending), "cancelling");
  for (const auto* turn : {&pending, &cancelling}) {
    EXPECT_TRUE(take_account_transition_cancel(turn->id));
    EXPECT_FALSE(take_account_transition_cancel(turn->id));
  }
  // Nothing waited: both are still registered until their work ends.
  EXPECT_EQ(registry_.operations.size(), 2u);
}

TEST_F(OperationDrainTest, ExitDrainWaitsForEveryTurnAndClosesAdmission) {
  const Turn first = admitted_turn();
  const Turn second = admitted_turn();
  run_until_stopped(first);
  run_until_stopped(second);
  EXPECT_TRUE(drain_director_operations_at_exit(registry_, db_path_, kDirectorDrainWait).has_value());
  EXPECT_TRUE(registry_.operations.empty());
  EXPECT_EQ(row_state(first), "cancelled");
  EXPECT_EQ(row_state(second), "cancelled");

  Turn late;
  late.chat = make_chat(db(), next_folder_++).id;
  late.id = start_turn(db(), late.chat);
  auto admitted = admit_director_operation(registry_, db_path_, late.chat, late.id);
  EXPECT_EQ(error_or(admitted, "ok"), "local_director_cancelled");
  EXPECT_EQ(row_state(late), "cancelled");
}

TEST_F(OperationDrainTest, ExitDrainRunsOutOnTheFakeClock) {
  const Turn turn = admitted_turn();
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  const auto start = clock.now();
  auto drained = drain_director_operations_at_exit(registry_, db_path_, kDirectorDrainWait);
  EXPECT_EQ(error_or(drained, "ok"), "director_operation_drain_timeout");
  EXPECT_EQ(clock.now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(turn.operation->control->stop.load());
  EXPECT_EQ(row_state(turn), "cancelling");
}

}  // namespace
}  // namespace quillory::director
