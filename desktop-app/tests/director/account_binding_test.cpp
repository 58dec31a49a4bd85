#include "director/account_binding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>

#include "lifecycle_fixture.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using testing::error_of;
using testing::lines_starting;
using testing::open_for;

// The lines of `log` that begin with `prefix` (the keep-awake thread writes its own).

class AccountBindingTest : public ::testing::Test {
 protected:
  LifecycleState snapshot() {
    std::lock_guard guard(lifecycle_.mutex);
    LifecycleState copy;
    copy.phase = lifecycle_.state.phase;
    copy.replacement_step = lifecycle_.state.replacement_step;
    copy.epoch = lifecycle_.state.epoch;
    copy.binding = lifecycle_.state.binding;
    copy.pending_verdict = lifecycle_.state.pending_verdict;
    copy.verdict_ready = lifecycle_.state.verdict_ready;
    copy.closure_reason = lifecycle_.state.closure_reason;
    copy.account_save_waiters = lifecycle_.state.account_save_waiters;
    return copy;
  }

  testing::NoSystemBus no_bus_;
  DirectorLifecycle lifecycle_;
};

TEST_F(AccountBindingTest, TheSameAccountKeepsTheEpochAndTheRunningLease) {
  open_for(lifecycle_, "acct-1");
  const std::uint64_t epoch = snapshot().epoch;
  auto lease = admit_director_turn(lifecycle_);
  ASSERT_TRUE(lease);
  open_for(lifecycle_, "acct-1");
  EXPECT_EQ(snapshot().epoch, epoch);
  EXPECT_FALSE(snapshot().pending_verdict.has_value());
  EXPECT_FALSE(director_turn_lease_ended(*lease, 3));
  release_turn_lease(*lease);
}

TEST_F(AccountBindingTest, AnotherAccountDuringATurnWaitsForTheLeaseThenOpensANewEpoch) {
  open_for(lifecycle_, "acct-1");
  const std::uint64_t epoch = snapshot().epoch;
  auto lease = admit_director_turn(lifecycle_);
  ASSERT_TRUE(lease);
  auto verification = begin_account_verification(lifecycle_);
  ASSERT_TRUE(verification);
  ASSERT_TRUE(bind_director_account(lifecycle_, verification->token, verification->sequence, "acct-2"));
  EXPECT_EQ(snapshot().binding, "acct-1");
  EXPECT_EQ(snapshot().pending_verdict, PendingVerdict(PendingBind{"acct-2", verification->token, verification->sequence}));
  EXPECT_FALSE(director_turn_lease_ended(*lease, 7));

  apply_pending_verdict(lifecycle_);  // not ready while the turn runs
  EXPECT_EQ(snapshot().binding, "acct-1");

  release_turn_lease(*lease);
  EXPECT_TRUE(snapshot().verdict_ready);
  apply_pending_verdict(lifecycle_);
  const LifecycleState after = snapshot();
  EXPECT_EQ(after.phase, LifecyclePhase::Open);
  EXPECT_EQ(after.binding, "acct-2");
  EXPECT_EQ(after.epoch, epoch + 1);
  EXPECT_FALSE(after.pending_verdict.has_value());
  EXPECT_FALSE(after.verdict_ready);
  EXPECT_FALSE(after.closure_reason.has_value());
}

TEST_F(AccountBindingTest, StaleVerdictsAreRefused) {
  open_for(lifecycle_, "acct-1");
  AccountVerification issued[5];
  for (auto& verification : issued) {
    auto begun = begin_account_verification(lifecycle_);
    ASSERT_TRUE(begun);
    verification = *begun;
  }
  EXPECT_TRUE(bind_director_account(lifecycle_, issued[4].token, issued[4].sequence, "acct-1"));
  EXPECT_EQ(error_of(bind_director_account(lifecycle_, issued[3].token, issued[3].sequence, "acct-1")),
            "local_director_account_verification_stale");
  EXPECT_EQ(error_of(bind_director_account(lifecycle_, issued[3].token, issued[3].sequence, "  ")),
            "local_director_account_binding_invalid");

  // After a sign-out (closed, no reopen) an old token no longer fits.
  auto closed = close_director_lifecycle(lifecycle_, false, 0, LifecyclePhase::Closed, false);
  ASSERT_TRUE(closed);
  EXPECT_EQ(error_of(bind_director_account(lifecycle_, issued[4].token, 99, "acct-1")),
            "local_director_account_transition_stale");
  EXPECT_EQ(error_of(begin_account_verification(lifecycle_)), "local_director_account_transition_closed");
}

TEST_F(AccountBindingTest, SignedOutVerdictClosesOrWaitsForTheTurn) {
  open_for(lifecycle_, "acct-1");
  auto lease = admit_director_turn(lifecycle_);
  ASSERT_TRUE(lease);
  auto verification = begin_account_verification(lifecycle_);
  ASSERT_TRUE(verification);
  auto kept = record_signed_out_verdict(lifecycle_, verification->token, verification->sequence);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->has_value());
  release_turn_lease(*lease);
  apply_pending_verdict(lifecycle_);
  const LifecycleState after = snapshot();
  EXPECT_EQ(after.phase, LifecyclePhase::Closed);
  EXPECT_FALSE(after.binding.has_value());
  EXPECT_EQ(closure_refusal_code(after.closure_reason),
            "local_director_account_transition_closed.no_grant:unauthenticated");
}

TEST_F(AccountBindingTest, ExitTwiceKeepsTheEpoch) {
  open_for(lifecycle_, "acct-1");
  auto first = close_director_lifecycle(lifecycle_, false, 0, LifecyclePhase::Exited, false);
  ASSERT_TRUE(first);
  auto second = close_director_lifecycle(lifecycle_, false, 0, LifecyclePhase::Exited, false);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(error_of(close_director_lifecycle(lifecycle_, false, 0, LifecyclePhase::Closed, true)),
            "local_director_account_transition_stale");
}

TEST_F(AccountBindingTest, TurnCloseKeepsItsDiagnosticAndChecksTheEpoch) {
  open_for(lifecycle_, "acct-1");
  const std::uint64_t epoch = snapshot().epoch;
  EXPECT_EQ(error_of(close_lifecycle_for_turn(lifecycle_, epoch + 5, "late")),
            "local_director_account_transition_stale");
  auto closed = close_lifecycle_for_turn(lifecycle_, epoch, "stuck_turn");
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, epoch + 1);
  EXPECT_EQ(error_of(admit_director_turn(lifecycle_)),
            "local_director_account_transition_closed.turn_close;diagnostic=stuck_turn;phase=begin_turn");
}

TEST_F(AccountBindingTest, ReplacementTimelineOnAFakeClock) {
  struct Case {
    const char* name;
    std::chrono::seconds caller_deadline;
    bool stop_releases;
    std::chrono::seconds waited;
    std::string log;
    std::string result;
  };
  const Case cases[] = {
      {"turn stops when asked", std::chrono::seconds(3600), true, std::chrono::seconds(90),
       "account_save_turn_wait_expired:active_turns=1\n", "<ok>"},
      {"turn never stops", std::chrono::seconds(3600), false, std::chrono::seconds(90 + 20 + 30),
       "account_save_turn_wait_expired:active_turns=1\naccount_save_turn_stop_unsettled:active_turns=1\n",
       "local_director_lifecycle_drain_timed_out"},
      {"earlier caller deadline", std::chrono::seconds(10), true, std::chrono::seconds(10),
       "account_save_turn_wait_expired:active_turns=1\n", "<ok>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectorLifecycle lifecycle;
    open_for(lifecycle, "acct-1");
    auto lease = admit_director_turn(lifecycle);
    ASSERT_TRUE(lease);
    platform::FakeClock fake;
    platform::ScopedClockOverride use_fake(fake);
    int stops = 0;
    AccountChangeWait wait{fake.now() + c.caller_deadline, [&] {
                             ++stops;
                             EXPECT_EQ(error_of(admit_director_turn(lifecycle)),
                                       "local_director_account_transition_closed.sign_in");
                             if (c.stop_releases) release_turn_lease(*lease);
                           }};
    const auto start = fake.now();
    ::testing::internal::CaptureStderr();
    auto replaced = wait_turns_before_account_change(lifecycle, std::move(wait));
    EXPECT_EQ(lines_starting(::testing::internal::GetCapturedStderr(), "account_save_"), c.log);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(fake.now() - start, c.waited);
    EXPECT_EQ(error_of(replaced), c.result);
    std::lock_guard guard(lifecycle.mutex);
    EXPECT_EQ(lifecycle.state.phase, LifecyclePhase::Replacing);
    EXPECT_EQ(lifecycle.state.account_save_waiters, 0u);
    EXPECT_EQ(lifecycle.state.replacement_step,
              c.stop_releases ? ReplacementStep::Drained : ReplacementStep::DrainFailed);
  }
}

TEST_F(AccountBindingTest, ReplacementReopensOnlyWhenIdleIncludingHelpers) {
  open_for(lifecycle_, "acct-1");
  auto epoch = wait_turns_before_account_change(lifecycle_, std::nullopt);
  ASSERT_TRUE(epoch) << epoch.error().text();
  EXPECT_EQ(error_of(wait_turns_before_account_change(lifecycle_, std::nullopt)),
            "local_director_account_replacement_in_progress");
  {
    auto owner = check_account_replacement_owner(lifecycle_, *epoch);
    ASSERT_TRUE(owner);
    EXPECT_TRUE(owner->owns_lock());
  }
  EXPECT_EQ(error_of(check_account_replacement_owner(lifecycle_, *epoch + 1)),
            "local_director_account_replacement_owner_stale");

  auto helper = testing::start_test_child("sleep");
  {
    std::lock_guard guard(lifecycle_.helper_mutex);
    lifecycle_.query_helpers.push_back(QueryHelper{std::move(helper.process)});
  }
  EXPECT_EQ(error_of(reopen_after_replacement(lifecycle_, *epoch, "acct-2")), "local_director_online_reopen_unproven");
  EXPECT_FALSE(reap_director_children(lifecycle_).has_value());
  EXPECT_EQ(error_of(reopen_after_replacement(lifecycle_, *epoch, "")), "local_director_account_binding_invalid");
  ASSERT_TRUE(reopen_after_replacement(lifecycle_, *epoch, "acct-2"));
  const LifecycleState after = snapshot();
  EXPECT_EQ(after.phase, LifecyclePhase::Open);
  EXPECT_EQ(after.replacement_step, ReplacementStep::NotReplacing);
  EXPECT_EQ(after.epoch, *epoch);
  EXPECT_EQ(after.binding, "acct-2");
}

TEST_F(AccountBindingTest, FinishingAReplacementClosesWithOrWithoutReopen) {
  open_for(lifecycle_, "acct-1");
  auto epoch = wait_turns_before_account_change(lifecycle_, std::nullopt);
  ASSERT_TRUE(epoch);
  auto closed = finish_replacement_with_reason(lifecycle_, *epoch, ClosureReason{ClosureReason::Kind::SignIn, {}});
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, *epoch + 1);
  EXPECT_EQ(error_of(finish_account_replacement_closed(lifecycle_, *epoch)), "local_director_account_transition_stale");
  EXPECT_EQ(error_of(admit_director_turn(lifecycle_)), "local_director_account_transition_closed.sign_in");

  auto again = wait_turns_before_account_change(lifecycle_, std::nullopt);
  ASSERT_TRUE(again);
  ASSERT_TRUE(finish_account_replacement_closed(lifecycle_, *again));
  EXPECT_EQ(error_of(begin_account_verification(lifecycle_)), "local_director_account_transition_closed");
}

TEST_F(AccountBindingTest, VerificationOrderLockIsPoisonedByAnUnwindingHolder) {
  {
    auto held = lock_verification_order(lifecycle_);
    ASSERT_TRUE(held);
  }
  try {
    auto held = lock_verification_order(lifecycle_);
    ASSERT_TRUE(held);
    throw std::runtime_error("recheck failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(error_of(lock_verification_order(lifecycle_)), "local_director_verification_order_poisoned");
}

}  // namespace
}  // namespace quillory::director
