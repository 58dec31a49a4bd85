// The live operation registry on a real state database: admission from each row state, the
// second admission, a closed registry, stop hooks, the stage-host guard and a cancel racing
// the turn's settlement on two connections.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "director/operation_drain.h"
#include "director/operation_registry.h"
#include "local_state/local_state_fixture.h"
#include "local_state/messages.h"

namespace quillory::director {
namespace {

using local_state::DirectorOperationState;
using local_state::testing::LocalStateTest;

std::string outcome_of(const common::Result<DirectorOperationHandle>& admitted) {
  if (!admitted) return admitted.error().text();
  return admitted->operation->control->stop.load() ? "admitted:flag_set" : "admitted:flag_clear";
}

class OperationRegistryTest : public LocalStateTest {
 protected:
  void SetUp() override {
    LocalStateTest::SetUp();
    connection_.emplace(open());
    chat_ = make_chat(*connection_, 7).id;
  }
  void TearDown() override {
    connection_.reset();
    LocalStateTest::TearDown();
  }

  local_state::LocalStateConnection& db() { return *connection_; }

  // A message turn of a chat of its own (one running turn per chat), moved to `state`
  // through the program's own transitions.
  struct Turn {
    std::string chat;
    std::string id;
  };
  Turn turn_in(DirectorOperationState state) {
    const std::string chat = make_chat(db(), next_folder_++).id;
    const std::string id = start_turn(db(), chat);
    if (state == DirectorOperationState::cancelling || state == DirectorOperationState::cancelled) {
      EXPECT_TRUE(local_state::request_director_operation_cancel(db(), chat, id).has_value());
    }
    if (state == DirectorOperationState::cancelled) {
      EXPECT_TRUE(local_state::finish_director_operation_cancel(db(), chat, id).has_value());
    }
    if (state == DirectorOperationState::completed) {
      EXPECT_TRUE(local_state::complete_director_operation(db(), chat, id).has_value());
    }
    return {chat, id};
  }

  std::string row_state(const Turn& turn) {
    auto state = local_state::read_director_operation_state(db(), turn.chat, turn.id);
    if (!state) return state.error().text();
    return *state ? std::string(local_state::director_operation_state_text(**state)) : "no row";
  }

  DirectorOperationRegistry registry_;
  std::optional<local_state::LocalStateConnection> connection_;
  std::string chat_;
  std::uint64_t next_folder_ = 100;
};

TEST_F(OperationRegistryTest, AdmissionFollowsTheRowState) {
  struct Case {
    std::string name;
    std::string operation_id;
    std::string chat;
    std::string expected;
  };
  const Turn pending = turn_in(DirectorOperationState::pending);
  const Turn cancelling = turn_in(DirectorOperationState::cancelling);
  const Turn cancelled = turn_in(DirectorOperationState::cancelled);
  const Turn completed = turn_in(DirectorOperationState::completed);
  const Turn elsewhere = turn_in(DirectorOperationState::pending);
  const std::vector<Case> cases = {
      {"pending", pending.id, pending.chat, "admitted:flag_clear"},
      {"cancelling", cancelling.id, cancelling.chat, "admitted:flag_set"},
      {"cancelled", cancelled.id, cancelled.chat, "admitted:flag_set"},
      {"completed", completed.id, completed.chat, "director_operation_reused"},
      {"no row", local_state::new_director_operation_id(), chat_, "director_operation_missing"},
      {"another chat", elsewhere.id, chat_, "director_operation_chat_mismatch"},
      {"not a uuid", "../../escape", chat_, "director_operation_missing"},
      {"upper-case uuid", "0F8FAD5B-D9CB-469F-A165-70867728950E", chat_, "director_operation_missing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_of(admit_director_operation(registry_, db_path_, c.chat, c.operation_id)), c.expected)
        << c.name;
  }
  // Only the three admitted operations are registered.
  EXPECT_EQ(registry_.operations.size(), 3u);
  EXPECT_TRUE(chat_has_live_turn(registry_, pending.chat));
  EXPECT_TRUE(chat_has_live_turn(registry_, cancelled.chat));
  EXPECT_FALSE(chat_has_live_turn(registry_, elsewhere.chat));
  EXPECT_FALSE(chat_has_live_turn(registry_, chat_));
}

TEST_F(OperationRegistryTest, SecondAdmissionIsReusedAndReleaseEndsTheLiveTurn) {
  const Turn turn = turn_in(DirectorOperationState::pending);
  auto first = admit_director_operation(registry_, db_path_, turn.chat, turn.id);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(outcome_of(admit_director_operation(registry_, db_path_, turn.chat, turn.id)),
            "director_operation_reused");
  EXPECT_TRUE(chat_has_live_turn(registry_, turn.chat));

  ASSERT_TRUE(release_director_operation(registry_, db_path_, turn.chat, turn.id).has_value());
  EXPECT_FALSE(chat_has_live_turn(registry_, turn.chat));
  EXPECT_EQ(row_state(turn), "pending");  // release settles nothing but a cancel in progress
}

TEST_F(OperationRegistryTest, ReleaseFinishesACancelInProgress) {
  const Turn turn = turn_in(DirectorOperationState::cancelling);
  ASSERT_TRUE(admit_director_operation(registry_, db_path_, turn.chat, turn.id));
  ASSERT_TRUE(release_director_operation(registry_, db_path_, turn.chat, turn.id).has_value());
  EXPECT_EQ(row_state(turn), "cancelled");
}

TEST_F(OperationRegistryTest, ReleaseWhoseDatabaseFailsKeepsTheOperation) {
  const Turn turn = turn_in(DirectorOperationState::pending);
  ASSERT_TRUE(admit_director_operation(registry_, db_path_, turn.chat, turn.id));
  // A state database path beneath a file cannot be opened.
  const auto blocked = db_path_ / "inner.sqlite3";
  EXPECT_FALSE(release_director_operation(registry_, blocked, turn.chat, turn.id).has_value());
  EXPECT_TRUE(chat_has_live_turn(registry_, turn.chat));
}

TEST_F(OperationRegistryTest, ClosedRegistryCancelsTheRowAndRefuses) {
  ASSERT_TRUE(drain_director_operations_at_exit(registry_, db_path_, kDirectorDrainWait).has_value());
  const Turn turn = turn_in(DirectorOperationState::pending);
  EXPECT_EQ(outcome_of(admit_director_operation(registry_, db_path_, turn.chat, turn.id)),
            "local_director_cancelled");
  EXPECT_EQ(row_state(turn), "cancelled");
  EXPECT_FALSE(chat_has_live_turn(registry_, turn.chat));
}

TEST_F(OperationRegistryTest, LateStopHookRunsAtOnceAndEarlyOnesWaitForTheCancel) {
  const Turn cancelled = turn_in(DirectorOperationState::cancelling);
  auto late = admit_director_operation(registry_, db_path_, cancelled.chat, cancelled.id);
  ASSERT_TRUE(late);
  int late_runs = 0;
  add_operation_stop_hook(*late->operation, [&] { ++late_runs; });
  EXPECT_EQ(late_runs, 1);
  EXPECT_TRUE(late->operation->hooks.empty());

  const Turn pending = turn_in(DirectorOperationState::pending);
  auto early = admit_director_operation(registry_, db_path_, pending.chat, pending.id);
  ASSERT_TRUE(early);
  std::vector<int> runs;
  add_operation_stop_hook(*early->operation, [&] { runs.push_back(1); });
  add_operation_stop_hook(*early->operation, [&] { runs.push_back(2); });
  EXPECT_TRUE(runs.empty());
  auto answer = cancel_live_director_operation(*early->operation, db_path_, pending.chat, pending.id, false);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->state_after, DirectorOperationState::cancelling);
  EXPECT_EQ(runs, (std::vector<int>{1, 2}));
  EXPECT_TRUE(early->operation->control->stop.load());
  // A second cancel finds no hooks left to run.
  ASSERT_TRUE(cancel_live_director_operation(*early->operation, db_path_, pending.chat, pending.id, false));
  EXPECT_EQ(row_state(pending), "cancelling");
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(OperationRegistryTest, GuardReleasesAndCompletesItsOperation) {
  const std::string id = local_state::new_director_operation_id();
  ASSERT_TRUE(local_state::claim_director_tool_operation(db(), chat_, id).has_value());
  {
    auto admitted = admit_director_operation(registry_, db_path_, chat_, id);
    ASSERT_TRUE(admitted) << admitted.error().text();
    DirectorOperationGuard guard(registry_, db_path_, chat_, std::move(*admitted));
    DirectorOperationGuard moved(std::move(guard));
    EXPECT_TRUE(chat_has_live_turn(registry_, chat_));
  }
  EXPECT_FALSE(chat_has_live_turn(registry_, chat_));
  EXPECT_EQ(row_state({chat_, id}), "completed");
}

// The turn settles its reply on its own connection while the interface cancels on another:
// either the settlement wins (the cancel reports "completed") or the cancel does (the reply is
// refused, and the release turns the row to "cancelled").
TEST_F(OperationRegistryTest, CancelRacingTheSettlementEndsInOneState) {
  for (int round = 0; round < 12; ++round) {
    const Turn turn_row = turn_in(DirectorOperationState::pending);
    const std::string chat = turn_row.chat;
    const std::string id = turn_row.id;
    auto admitted = admit_director_operation(registry_, db_path_, chat, id);
    ASSERT_TRUE(admitted) << admitted.error().text();

    std::atomic<bool> go{false};
    common::Result<bool> settled = false;
    std::thread turn([&] {
      while (!go.load()) std::this_thread::yield();
      auto connection = local_state::open_local_state_db(db_path_);
      ASSERT_TRUE(connection);
      {
        std::lock_guard write(admitted->operation->control->chat_write);
        settled = local_state::settle_director_turn_reply(*connection, chat, id, {"done"}, {}, std::nullopt,
                                                          std::nullopt);
      }
      EXPECT_TRUE(release_director_operation(registry_, db_path_, chat, id).has_value());
    });
    go.store(true);
    auto drained = cancel_and_drain_director_operation(registry_, db_path_, chat, id, std::chrono::seconds(20));
    turn.join();

    ASSERT_TRUE(drained) << drained.error().text();
    ASSERT_TRUE(settled) << settled.error().text();
    auto row = local_state::read_director_operation_state(db(), chat, id);
    ASSERT_TRUE(row && *row);
    const std::string row_text(local_state::director_operation_state_text(**row));
    if (drained->state == "completed") {
      EXPECT_TRUE(*settled);
      EXPECT_EQ(row_text, "completed");
    } else {
      EXPECT_EQ(drained->state, "cancelled");
      EXPECT_FALSE(*settled);
      EXPECT_EQ(row_text, "cancelled");
    }
  }
}

}  // namespace
}  // namespace quillory::director
