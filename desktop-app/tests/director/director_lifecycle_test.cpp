#include "director/director_lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "director/account_binding.h"
#include "director/keep_awake.h"
#include "lifecycle_fixture.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using testing::error_of;
using testing::lines_starting;
using testing::open_for;

class DirectorLifecycleTest : public ::testing::Test {
 protected:
  testing::NoSystemBus no_bus_;
  DirectorLifecycle lifecycle_;
};

TEST_F(DirectorLifecycleTest, LeaseCheckpointsNameWhyTheLeaseEnded) {
  struct Case {
    const char* name;
    std::function<void(LifecycleState&)> change;
    const char* reason;  // nullptr: the lease still holds
  };
  const Case cases[] = {
      {"untouched", [](LifecycleState&) {}, nullptr},
      {"closed",
       [](LifecycleState& state) {
         state.phase = LifecyclePhase::Closed;
         state.binding.reset();
         ++state.epoch;
       },
       "lifecycle_closed"},
      {"replacing",
       [](LifecycleState& state) {
         state.phase = LifecyclePhase::Replacing;
         ++state.epoch;
       },
       "lifecycle_closed"},
      {"reopened for the same account", [](LifecycleState& state) { ++state.epoch; }, "lifecycle_epoch_changed"},
      {"binding changed in the same epoch", [](LifecycleState& state) { state.binding = "acct-2"; },
       "account_binding_changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectorLifecycle lifecycle;
    open_for(lifecycle, "acct-1");
    auto lease = admit_director_turn(lifecycle);
    ASSERT_TRUE(lease) << lease.error().text();
    {
      std::lock_guard guard(lifecycle.mutex);
      c.change(lifecycle.state);
    }
    ::testing::internal::CaptureStderr();
    auto ended = director_turn_lease_ended(*lease, 4);
    const std::string log =
        lines_starting(::testing::internal::GetCapturedStderr(), "director_turn_cancelled_by_app:");
    if (c.reason == nullptr) {
      EXPECT_FALSE(ended.has_value());
      EXPECT_TRUE(check_director_turn_lease(*lease));
      EXPECT_EQ(log, "");
    } else {
      ASSERT_TRUE(ended.has_value());
      EXPECT_EQ(ended->code, "local_director_cancelled");
      EXPECT_EQ(ended->checkpoint, 4);
      EXPECT_FALSE(ended->diagnostic.has_value());
      EXPECT_EQ(log, std::string("director_turn_cancelled_by_app:") + c.reason + "\n");
      EXPECT_EQ(error_of(check_director_turn_lease(*lease)), "local_director_cancelled");
      EXPECT_EQ(error_of(begin_director_spawn(*lease)), "local_director_cancelled");
    }
    release_turn_lease(*lease);
  }
}

TEST_F(DirectorLifecycleTest, ReleasedLeaseEndsAtItsCheckpoint) {
  open_for(lifecycle_, "acct-1");
  auto lease = admit_director_turn(lifecycle_);
  ASSERT_TRUE(lease);
  release_turn_lease(*lease);
  ::testing::internal::CaptureStderr();
  auto ended = director_turn_lease_ended(*lease, 0);
  EXPECT_EQ(lines_starting(::testing::internal::GetCapturedStderr(), "director_turn_cancelled_by_app:"),
            "director_turn_cancelled_by_app:lease_released\n");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->checkpoint, 0);
}

TEST_F(DirectorLifecycleTest, ClosedLifecycleAdmitsWhenABindOpensItWithinTheWait) {
  // A verification is under way: the turn waits for its verdict.
  auto verification = begin_account_verification(lifecycle_);
  ASSERT_TRUE(verification);
  std::thread verdict([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(bind_director_account(lifecycle_, verification->token, verification->sequence, "acct-1"));
  });
  const auto started = std::chrono::steady_clock::now();
  auto lease = admit_director_turn(lifecycle_);
  const auto waited = std::chrono::steady_clock::now() - started;
  verdict.join();
  ASSERT_TRUE(lease) << lease.error().text();
  EXPECT_EQ(lease->binding(), "acct-1");
  EXPECT_LT(waited, std::chrono::seconds(5));
  release_turn_lease(*lease);
}

TEST_F(DirectorLifecycleTest, ClosedLifecycleRefusesAfterFiveSecondsOrAtOnce) {
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  // Nothing in flight: refused at once.
  const auto start = fake.now();
  auto at_once = admit_director_turn(lifecycle_);
  EXPECT_EQ(error_of(at_once), "local_director_account_transition_closed");
  EXPECT_EQ(fake.now(), start);

  // A verification in flight and no verdict: refused with the closure reason after 5 seconds.
  ASSERT_TRUE(begin_account_verification(lifecycle_));
  set_lifecycle_closure_reason(lifecycle_, ClosureReason{ClosureReason::Kind::HistoryRecovery, {}});
  const auto before = fake.now();
  auto waited = admit_director_turn(lifecycle_);
  EXPECT_EQ(error_of(waited), "local_director_account_transition_closed.history_recovery");
  EXPECT_EQ(fake.now() - before, std::chrono::seconds(5));
}

TEST_F(DirectorLifecycleTest, AdmissionRefusalsOfAnOpenLifecycle) {
  open_for(lifecycle_, "acct-1");
  {
    std::lock_guard guard(lifecycle_.mutex);
    lifecycle_.state.account_save_waiters = 1;
  }
  EXPECT_EQ(error_of(admit_director_turn(lifecycle_)), "local_director_account_transition_closed.sign_in");
  {
    std::lock_guard guard(lifecycle_.mutex);
    lifecycle_.state.account_save_waiters = 0;
    lifecycle_.state.active_turns = UINT64_MAX;
  }
  EXPECT_EQ(error_of(admit_director_turn(lifecycle_)), "local_director_lifecycle_count_invalid");
  std::lock_guard guard(lifecycle_.mutex);
  lifecycle_.state.active_turns = 0;
}

TEST(ClosureRefusalCode, KindWordsAndDiagnostics) {
  using Kind = ClosureReason::Kind;
  const std::string base = "local_director_account_transition_closed";
  struct Case {
    std::optional<ClosureReason> reason;
    std::string code;
  };
  const Case cases[] = {
      {std::nullopt, base},
      {ClosureReason{Kind::SignedOut, {}}, base + ".no_grant:unauthenticated"},
      {ClosureReason{Kind::BindingChanged, {}}, base + ".binding_changed"},
      {ClosureReason{Kind::VerificationClose, "verification_close"},
       base + ".verification_close;diagnostic=verification_close;phase=begin_turn"},
      {ClosureReason{Kind::TurnClose, "stuck"}, base + ".turn_close;diagnostic=stuck;phase=begin_turn"},
      {ClosureReason{Kind::TurnClose, {}}, base + ".turn_close"},
      {ClosureReason{Kind::SignIn, {}}, base + ".sign_in"},
      {ClosureReason{Kind::HistoryRecovery, {}}, base + ".history_recovery"},
      {ClosureReason{Kind::Exit, {}}, base + ".exit"},
  };
  for (const Case& c : cases) EXPECT_EQ(closure_refusal_code(c.reason), c.code);
}

TEST_F(DirectorLifecycleTest, DoubleReleaseIsHarmlessAndMarksAPendingVerdictOnce) {
  open_for(lifecycle_, "acct-1");
  auto first = admit_director_turn(lifecycle_);
  auto second = admit_director_turn(lifecycle_);
  ASSERT_TRUE(first && second);
  {
    std::lock_guard guard(lifecycle_.mutex);
    lifecycle_.state.pending_verdict = PendingSignedOut{0, 9};
  }
  release_turn_lease(*first);
  release_turn_lease(*first);
  {
    std::lock_guard guard(lifecycle_.mutex);
    EXPECT_EQ(lifecycle_.state.active_turns, 1u);
    EXPECT_FALSE(lifecycle_.state.verdict_ready);
  }
  release_turn_lease(*second);
  {
    std::lock_guard guard(lifecycle_.mutex);
    EXPECT_EQ(lifecycle_.state.active_turns, 0u);
    EXPECT_TRUE(lifecycle_.state.verdict_ready);
    lifecycle_.state.verdict_ready = false;
    lifecycle_.state.pending_verdict.reset();
  }
  release_turn_lease(*second);
  std::lock_guard guard(lifecycle_.mutex);
  EXPECT_FALSE(lifecycle_.state.verdict_ready);
  EXPECT_EQ(lifecycle_.state.active_turns, 0u);
}

TEST_F(DirectorLifecycleTest, SectionsAndSpawnGuardsEndOnceAndSettle) {
  open_for(lifecycle_, "acct-1");
  auto lease = admit_director_turn(lifecycle_);
  ASSERT_TRUE(lease);
  {
    auto section = check_director_turn_lease(*lease);
    auto spawn = begin_director_spawn(*lease);
    ASSERT_TRUE(section && spawn);
    EXPECT_FALSE(lifecycle_children_settled(lifecycle_));
    end_lease_section(*section);
    end_lease_section(*section);
    end_director_spawn(*spawn);
    std::lock_guard guard(lifecycle_.mutex);
    EXPECT_EQ(lifecycle_.state.lease_sections, 0u);
    EXPECT_EQ(lifecycle_.state.spawns_in_flight, 0u);
  }
  {
    auto dropped = check_director_turn_lease(*lease);
    ASSERT_TRUE(dropped);
  }
  EXPECT_TRUE(lifecycle_children_settled(lifecycle_));
  release_turn_lease(*lease);
}

TEST_F(DirectorLifecycleTest, NoBusTurnsRunWithOneLine) {
  open_for(lifecycle_, "acct-1");
  ::testing::internal::CaptureStderr();
  auto lease = admit_director_turn(lifecycle_);
  ASSERT_TRUE(lease);
  EXPECT_TRUE(lease->keep_awake_held());
  EXPECT_FALSE(director_turn_lease_ended(*lease, 3));
  release_turn_lease(*lease);  // waits for the keep-awake thread
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("director_keep_awake_unavailable:", 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(keep_awake_holders(), 0u);
}

TEST(KeepAwake, TwoTurnsShareOneInhibitorUntilTheSecondLeaseEnds) {
  testing::PrivateSystemBus bus;
  ASSERT_TRUE(bus.ready()) << "dbus-daemon or the login1 stand-in did not start";
  DirectorLifecycle lifecycle;
  open_for(lifecycle, "acct-1");
  auto first = admit_director_turn(lifecycle);
  auto second = admit_director_turn(lifecycle);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(keep_awake_holders(), 2u);
  auto records = bus.records_when(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "inhibit 1 sleep Quillory block");

  release_turn_lease(*first);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(bus.records().size(), 1u) << "the inhibitor was closed with a lease still held";

  release_turn_lease(*second);
  records = bus.records_when(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1], "released 1");
  EXPECT_EQ(keep_awake_holders(), 0u);
}

}  // namespace
}  // namespace quillory::director
