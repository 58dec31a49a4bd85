#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "director/account_binding.h"
#include "director/director_lifecycle.h"
#include "director/turn_cancel_checks.h"
#include "lifecycle_fixture.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using testing::error_of;
using testing::open_for;

class TurnLeaseTest : public ::testing::Test {
 protected:
  LifecycleState snapshot() {
    std::lock_guard guard(lifecycle_.mutex);
    return lifecycle_.state;
  }
  void change(const std::function<void(LifecycleState&)>& edit) {
    std::lock_guard guard(lifecycle_.mutex);
    edit(lifecycle_.state);
  }

  testing::NoSystemBus no_bus_;
  DirectorLifecycle lifecycle_;
};

TEST_F(TurnLeaseTest, SecondLeaseIsCountedApartAndEndsOnce) {
  open_for(lifecycle_, "acct-1");
  auto lease = admit_director_turn(lifecycle_);
  ASSERT_TRUE(lease) << lease.error().text();
  {
    auto second = take_second_turn_lease(*lease);
    ASSERT_TRUE(second) << second.error().code;
    EXPECT_EQ(second->kind(), TurnLease::Kind::Second);
    EXPECT_EQ(second->epoch(), lease->epoch());
    EXPECT_FALSE(second->keep_awake_held());
    auto third = take_second_turn_lease(*lease);
    ASSERT_TRUE(third);
    EXPECT_EQ(snapshot().second_leases, 2u);
    EXPECT_EQ(snapshot().active_turns, 1u);

    release_turn_lease(*second);
    release_turn_lease(*second);
    EXPECT_EQ(snapshot().second_leases, 1u);
    EXPECT_EQ(snapshot().active_turns, 1u);
  }  // the third is released when dropped
  EXPECT_EQ(snapshot().second_leases, 0u);
  EXPECT_EQ(snapshot().active_turns, 1u);
}

TEST_F(TurnLeaseTest, SecondLeaseRefusedOnceTheTurnLeaseNoLongerHolds) {
  struct Case {
    const char* name;
    std::function<void(LifecycleState&)> edit;
    const char* code;
  };
  const Case cases[] = {
      {"epoch moved on", [](LifecycleState& state) { ++state.epoch; }, "local_director_cancelled"},
      {"binding changed", [](LifecycleState& state) { state.binding = "acct-2"; }, "local_director_cancelled"},
      {"closed",
       [](LifecycleState& state) {
         state.phase = LifecyclePhase::Closed;
         state.binding.reset();
       },
       "local_director_cancelled"},
      {"count at its largest", [](LifecycleState& state) { state.second_leases = UINT64_MAX; },
       "local_director_lifecycle_count_invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectorLifecycle lifecycle;
    open_for(lifecycle, "acct-1");
    auto lease = admit_director_turn(lifecycle);
    ASSERT_TRUE(lease);
    LifecycleState before;
    {
      std::lock_guard guard(lifecycle.mutex);
      c.edit(lifecycle.state);
      before = lifecycle.state;
    }
    auto second = take_second_turn_lease(*lease);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, c.code);
    EXPECT_EQ(second.error().checkpoint, 6);
    EXPECT_FALSE(second.error().close);
    std::lock_guard guard(lifecycle.mutex);
    EXPECT_EQ(lifecycle.state.second_leases, before.second_leases);
    lifecycle.state.second_leases = 0;
  }

  open_for(lifecycle_, "acct-1");
  auto released = admit_director_turn(lifecycle_);
  ASSERT_TRUE(released);
  release_turn_lease(*released);
  auto late = take_second_turn_lease(*released);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code, "local_director_cancelled");
}

TEST_F(TurnLeaseTest, AdmissionWaitsForASecondLeaseInFlight) {
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  change([](LifecycleState& state) {
    state.second_leases = 1;
    state.closure_reason = ClosureReason{ClosureReason::Kind::BindingChanged, {}};
  });
  const auto before = fake.now();
  EXPECT_EQ(error_of(admit_director_turn(lifecycle_)), "local_director_account_transition_closed.binding_changed");
  EXPECT_EQ(fake.now() - before, std::chrono::seconds(5));
  change([](LifecycleState& state) { state.second_leases = 0; });
}

TEST_F(TurnLeaseTest, ClosingTheTurnEpochOnceThenStale) {
  open_for(lifecycle_, "acct-1");
  auto lease = admit_director_turn(lifecycle_);
  ASSERT_TRUE(lease);
  const std::uint64_t epoch = lease->epoch();
  change([](LifecycleState& state) { state.transition_owner = 4; });

  auto untouched = close_lifecycle_epoch(lifecycle_, epoch, false);
  ASSERT_TRUE(untouched);
  EXPECT_EQ(*untouched, EpochClose::NothingDone);
  EXPECT_EQ(snapshot().phase, LifecyclePhase::Open);
  EXPECT_EQ(error_of(close_lifecycle_epoch(lifecycle_, epoch + 1, true)), "local_director_account_transition_stale");
  EXPECT_EQ(snapshot().epoch, epoch);

  auto closed = close_lifecycle_epoch(lifecycle_, epoch, true);
  ASSERT_TRUE(closed) << closed.error().text();
  EXPECT_EQ(*closed, EpochClose::Closed);
  const LifecycleState state = snapshot();
  EXPECT_EQ(state.epoch, epoch + 1);
  EXPECT_EQ(state.phase, LifecyclePhase::Closed);
  EXPECT_EQ(state.replacement_step, ReplacementStep::NotReplacing);
  EXPECT_FALSE(state.reopen_permitted);
  EXPECT_TRUE(state.history_recovery_pending);
  EXPECT_FALSE(state.binding.has_value());
  EXPECT_FALSE(state.transition_owner.has_value());
  EXPECT_EQ(state.active_turns, 1u);  // the closing turn still holds its lease until it releases it

  EXPECT_EQ(error_of(close_lifecycle_epoch(lifecycle_, epoch, true)), "local_director_account_transition_stale");
  EXPECT_EQ(snapshot().epoch, epoch + 1);
  // Closed without reopen: a new turn is refused at once although a lease is still held.
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  const auto before = fake.now();
  EXPECT_EQ(error_of(admit_director_turn(lifecycle_)), "local_director_account_transition_closed");
  EXPECT_EQ(fake.now(), before);
  release_turn_lease(*lease);
}

TEST_F(TurnLeaseTest, ClosingAtTheLastEpochIsRefused) {
  open_for(lifecycle_, "acct-1");
  change([](LifecycleState& state) { state.epoch = UINT64_MAX; });
  EXPECT_EQ(error_of(close_lifecycle_epoch(lifecycle_, UINT64_MAX, true)), "local_director_lifecycle_epoch_exhausted");
  EXPECT_EQ(snapshot().phase, LifecyclePhase::Open);
  EXPECT_EQ(snapshot().epoch, UINT64_MAX);
}

TEST_F(TurnLeaseTest, AppCancelledFailureNamesWhyTheLeaseEnded) {
  using Kind = ClosureReason::Kind;
  struct Case {
    const char* name;
    std::function<void(LifecycleState&)> edit;
    const char* suffix;  // appended to the text
  };
  auto closed_with = [](LifecyclePhase phase, std::optional<ClosureReason> reason) {
    return [phase, reason](LifecycleState& state) {
      state.phase = phase;
      state.binding.reset();
      ++state.epoch;
      state.closure_reason = reason;
    };
  };
  const Case cases[] = {
      {"still holds", [](LifecycleState&) {}, ""},
      {"epoch moved", [](LifecycleState& state) { ++state.epoch; }, ":app_cancelled_lifecycle_epoch_changed"},
      {"binding changed", [](LifecycleState& state) { state.binding = "acct-2"; },
       ":app_cancelled_account_binding_changed"},
      {"binding absent", [](LifecycleState& state) { state.binding.reset(); }, ":app_cancelled_account_binding_changed"},
      {"exit wins over a reason", closed_with(LifecyclePhase::Exited, ClosureReason{Kind::SignIn, {}}),
       ":app_cancelled_lifecycle_closed_by_exit"},
      {"signed out", closed_with(LifecyclePhase::Closed, ClosureReason{Kind::SignedOut, {}}),
       ":app_cancelled_lifecycle_closed_by_no_grant"},
      {"turn close with a diagnostic", closed_with(LifecyclePhase::Closed, ClosureReason{Kind::TurnClose, "stuck"}),
       ":app_cancelled_lifecycle_closed_by_turn_close"},
      {"replacing with a reason", closed_with(LifecyclePhase::Replacing, ClosureReason{Kind::HistoryRecovery, {}}),
       ":app_cancelled_lifecycle_closed_by_history_recovery"},
      {"replacing", closed_with(LifecyclePhase::Replacing, std::nullopt),
       ":app_cancelled_lifecycle_closed_by_account_replacement"},
      {"closed without a reason", closed_with(LifecyclePhase::Closed, std::nullopt), ":app_cancelled_lifecycle_closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectorLifecycle lifecycle;
    open_for(lifecycle, "acct-1");
    auto lease = admit_director_turn(lifecycle);
    ASSERT_TRUE(lease);
    {
      std::lock_guard guard(lifecycle.mutex);
      c.edit(lifecycle.state);
    }
    EXPECT_EQ(annotate_app_cancelled_failure(std::nullopt, *lease), std::nullopt);
    EXPECT_EQ(annotate_app_cancelled_failure("local_director_cancelled", *lease),
              std::string("local_director_cancelled") + c.suffix);
    release_turn_lease(*lease);
    // A released lease reads as released whatever the lifecycle says.
    EXPECT_EQ(annotate_app_cancelled_failure("x", *lease), "x:app_cancelled_lease_released");
  }
}

TEST(TurnCancelChecks, CancelFlagAndStoppedModelLoad) {
  EXPECT_EQ(turn_cancel_requested(nullptr), std::nullopt);
  DirectorOperationHandle handle{"6f1c1f4e-1b7a-4d47-9d0a-2f6f0c2f5b11", nullptr};
  EXPECT_EQ(turn_cancel_requested(&handle), std::nullopt);
  handle.operation = std::make_shared<LiveDirectorOperation>();
  handle.operation->control = std::make_shared<OperationControl>();
  EXPECT_EQ(turn_cancel_requested(&handle), std::nullopt);
  request_operation_stop(*handle.operation->control);
  EXPECT_EQ(turn_cancel_requested(&handle), "local_director_cancelled");

  const std::pair<std::string, std::string> texts[] = {
      {"local_model_runtime_load_stopped", "local_director_cancelled"},
      {"local_model_runtime_load_stopped ", "local_model_runtime_load_stopped "},
      {"LOCAL_MODEL_RUNTIME_LOAD_STOPPED", "LOCAL_MODEL_RUNTIME_LOAD_STOPPED"},
      {"local_model_runtime_load_failed", "local_model_runtime_load_failed"},
      {"", ""},
  };
  for (const auto& [text, mapped] : texts) EXPECT_EQ(map_model_load_stopped(text), mapped) << text;
}

}  // namespace
}  // namespace quillory::director
