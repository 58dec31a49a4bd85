#include "director/director_children.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "director/account_binding.h"
#include "director/director_lifecycle.h"
#include "lifecycle_fixture.h"
#include "platform/clock.h"
#include "platform/fault_seam.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
using testing::error_of;
using testing::eventually_gone;
using testing::open_for;
using testing::start_test_child;

class DirectorChildrenTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::clear_faults(); }

  std::size_t child_count() {
    std::lock_guard guard(lifecycle_.mutex);
    return lifecycle_.state.children.size();
  }

  testing::NoSystemBus no_bus_;
  DirectorLifecycle lifecycle_;
};

TEST_F(DirectorChildrenTest, ChildOfAClosedEpochIsKilledAndItsTurnCancelled) {
  open_for(lifecycle_, "acct-1");
  auto lease = admit_director_turn(lifecycle_);
  ASSERT_TRUE(lease);
  auto spawn = begin_director_spawn(*lease);
  ASSERT_TRUE(spawn);
  auto child = start_test_child("sleep");
  ASSERT_EQ(testing::read_output_line(child.output.get(), 5s), "ready");
  const int pid = static_cast<int>(child.process.pid());

  // The account flow closes while the spawn is in flight; its drain waits for it and the turn.
  std::thread close([&] {
    EXPECT_TRUE(close_director_lifecycle(lifecycle_, false, 0, LifecyclePhase::Closed, true));
  });
  while (current_lifecycle_epoch(lifecycle_) == lease->epoch()) std::this_thread::sleep_for(1ms);

  auto registered = register_director_child(lifecycle_, std::move(child.process), lease->epoch(), "chat-1");
  EXPECT_EQ(error_of(registered), "local_director_cancelled");
  EXPECT_TRUE(eventually_gone(pid));
  EXPECT_EQ(child_count(), 0u);
  end_director_spawn(*spawn);
  auto ended = director_turn_lease_ended(*lease, 8);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, "local_director_cancelled");
  release_turn_lease(*lease);
  close.join();
}

TEST_F(DirectorChildrenTest, DrainWaitsForALeaseReleasedOnAnotherThread) {
  open_for(lifecycle_, "acct-1");
  auto lease = admit_director_turn(lifecycle_);
  ASSERT_TRUE(lease);
  auto child = start_test_child("sleep");
  ASSERT_EQ(testing::read_output_line(child.output.get(), 5s), "ready");
  auto registered = register_director_child(lifecycle_, std::move(child.process), lease->epoch(), "chat-1");
  ASSERT_TRUE(registered) << registered.error().text();
  EXPECT_FALSE(lifecycle_has_no_children(lifecycle_));

  std::thread turn([&] {
    std::this_thread::sleep_for(200ms);
    release_turn_lease(*lease);
  });
  const auto started = std::chrono::steady_clock::now();
  auto closed = close_director_lifecycle(lifecycle_, false, 0, LifecyclePhase::Closed, true);
  const auto waited = std::chrono::steady_clock::now() - started;
  turn.join();
  ASSERT_TRUE(closed) << closed.error().text();
  EXPECT_GE(waited, 150ms);
  EXPECT_TRUE(lifecycle_has_no_children(lifecycle_));
  EXPECT_TRUE(testing::output_ends(child.output.get(), 5s));
  EXPECT_TRUE(eventually_gone(static_cast<int>(registered->pid)));
}

TEST_F(DirectorChildrenTest, DrainTimesOutOnALeaseNeverReleased) {
  open_for(lifecycle_, "acct-1");
  auto lease = admit_director_turn(lifecycle_);
  ASSERT_TRUE(lease);
  platform::FakeClock fake;
  platform::ScopedClockOverride use_fake(fake);
  const auto start = fake.now();
  EXPECT_EQ(error_of(drain_director_lifecycle(lifecycle_)), "local_director_lifecycle_drain_timed_out");
  EXPECT_EQ(fake.now() - start, 30s);
}

TEST_F(DirectorChildrenTest, EveryKindOfChildEndsWithItsGroup) {
  open_for(lifecycle_, "acct-1");
  const std::uint64_t epoch = current_lifecycle_epoch(lifecycle_);
  for (const char* mode : {"sleep", "ignore-term", "grandchild", "hold-stdout"}) {
    SCOPED_TRACE(mode);
    auto child = start_test_child(mode);
    auto first = testing::read_output_line(child.output.get(), 5s);
    ASSERT_TRUE(first);
    int grandchild = 0;
    if (first->rfind("grandchild ", 0) == 0) grandchild = std::stoi(first->substr(11));
    auto registered = register_director_child(lifecycle_, std::move(child.process), epoch, "chat-1");
    ASSERT_TRUE(registered) << registered.error().text();
    EXPECT_TRUE(reap_director_child(lifecycle_, registered->pid));
    EXPECT_EQ(child_count(), 0u);
    // Every process that held the output is gone, the grandchild too.
    EXPECT_TRUE(testing::output_ends(child.output.get(), 5s));
    EXPECT_TRUE(eventually_gone(static_cast<int>(registered->pid)));
    if (grandchild != 0) {
      EXPECT_TRUE(eventually_gone(grandchild));
    }
    // Forgotten and reaped: the record still held here ends its work without signalling again.
    std::lock_guard guard(registered->child->mutex);
    ASSERT_TRUE(registered->child->process);
    EXPECT_TRUE(registered->child->process->end().has_value());
  }
}

TEST_F(DirectorChildrenTest, AnUnendableChildStaysRegisteredAndTheOtherIsForgotten) {
  open_for(lifecycle_, "acct-1");
  const std::uint64_t epoch = current_lifecycle_epoch(lifecycle_);
  auto stuck = start_test_child("sleep");
  auto other = start_test_child("sleep");
  ASSERT_EQ(testing::read_output_line(stuck.output.get(), 5s), "ready");
  ASSERT_EQ(testing::read_output_line(other.output.get(), 5s), "ready");
  auto first = register_director_child(lifecycle_, std::move(stuck.process), epoch, "chat-1");
  auto second = register_director_child(lifecycle_, std::move(other.process), epoch, "chat-2");
  ASSERT_TRUE(first && second);
  const bool stuck_first = first->pid < second->pid;
  const std::uint32_t stuck_pid = stuck_first ? first->pid : second->pid;

  // The signal to the first child in process-id order is refused.
  platform::inject_fault(platform::FaultPoint::signal, platform::errors::perm);
  auto reaped = reap_director_children(lifecycle_);
  ASSERT_TRUE(reaped);
  EXPECT_EQ(*reaped, "local_director_windows_job_cleanup_failed:Operation not permitted (os error 1)");
  {
    std::lock_guard guard(lifecycle_.mutex);
    ASSERT_EQ(lifecycle_.state.children.size(), 1u);
    EXPECT_EQ(lifecycle_.state.children.begin()->first, stuck_pid);
    EXPECT_EQ(lifecycle_.state.child_chats.at(stuck_pid), stuck_first ? "chat-1" : "chat-2");
  }

  // The drain reports it while it still cannot be ended; the next one ends it.
  platform::inject_fault(platform::FaultPoint::signal, platform::errors::perm, 3);
  EXPECT_EQ(error_of(drain_director_lifecycle(lifecycle_)), "local_director_lifecycle_cleanup_failed");
  EXPECT_EQ(child_count(), 1u);
  platform::clear_faults();
  EXPECT_TRUE(drain_director_lifecycle(lifecycle_));
  EXPECT_EQ(child_count(), 0u);
  EXPECT_TRUE(eventually_gone(static_cast<int>(stuck_pid)));
}

TEST_F(DirectorChildrenTest, AnExitedHelperIsReapedAndItsHandlesClosed) {
  platform::ChildSpec spec;
  spec.program = QUILLORY_DIRECTOR_TEST_CHILD;
  spec.arguments = {"no-such-mode"};  // exits at once
  spec.input = platform::ChildStream::pipe;
  spec.output = platform::ChildStream::pipe;
  auto helper = platform::ChildProcess::start(spec);
  ASSERT_TRUE(helper);
  ASSERT_TRUE(helper->wait_for_end(5000ms).value_or(false));
  const int pidfd = helper->pidfd();
  {
    std::lock_guard guard(lifecycle_.helper_mutex);
    lifecycle_.query_helpers.push_back(QueryHelper{std::move(*helper)});
  }
  ASSERT_TRUE(testing::fd_open(pidfd));
  EXPECT_FALSE(lifecycle_children_settled(lifecycle_));
  EXPECT_EQ(reap_director_children(lifecycle_), std::nullopt);
  EXPECT_FALSE(testing::fd_open(pidfd));
  EXPECT_TRUE(lifecycle_has_no_children(lifecycle_));
  EXPECT_EQ(reap_director_children(lifecycle_), std::nullopt);
}

TEST_F(DirectorChildrenTest, AHelperThatDoesNotEndIsKept) {
  auto helper = start_test_child("sleep");
  ASSERT_EQ(testing::read_output_line(helper.output.get(), 5s), "ready");
  {
    std::lock_guard guard(lifecycle_.helper_mutex);
    lifecycle_.query_helpers.push_back(QueryHelper{std::move(helper.process)});
  }
  {
    platform::FakeClock fake;
    platform::ScopedClockOverride use_fake(fake);
    platform::inject_fault(platform::FaultPoint::signal, platform::errors::perm, 2);
    EXPECT_EQ(reap_director_children(lifecycle_), "local_director_query_helper_unreaped");
    EXPECT_EQ(fake.total_slept(), 1s);
  }
  EXPECT_FALSE(lifecycle_has_no_children(lifecycle_));
  EXPECT_EQ(reap_director_children(lifecycle_), std::nullopt);
  EXPECT_TRUE(testing::output_ends(helper.output.get(), 5s));
}

TEST_F(DirectorChildrenTest, ExitCleanupRetainsWhatCannotBeEndedInTheRegistry) {
  open_for(lifecycle_, "acct-1");
  auto child = start_test_child("sleep");
  ASSERT_EQ(testing::read_output_line(child.output.get(), 5s), "ready");
  auto registered =
      register_director_child(lifecycle_, std::move(child.process), current_lifecycle_epoch(lifecycle_), "chat-1");
  ASSERT_TRUE(registered);
  registered->child.reset();

  // Refused at the exit reap and again at the registry's drain.
  platform::inject_fault(platform::FaultPoint::signal, platform::errors::perm, 2);
  ::testing::internal::CaptureStderr();
  prove_director_exit_cleanup(lifecycle_);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("local_director_app_exit_cleanup_unproven:local_director_windows_job_cleanup_failed:"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("local_director_retained_cleanup_unproven:local_director_windows_job_cleanup_failed:"),
            std::string::npos)
      << log;
  EXPECT_TRUE(lifecycle_has_no_children(lifecycle_));
  {
    std::lock_guard guard(director_registry().mutex);
    EXPECT_EQ(director_registry().children.count(registered->pid), 1u);
  }
  EXPECT_FALSE(director_child_records_empty());
  EXPECT_TRUE(drain_director_registry());
  EXPECT_TRUE(director_child_records_empty());
  {
    std::lock_guard guard(director_registry().mutex);
    EXPECT_TRUE(director_registry().children.empty());
  }
  EXPECT_TRUE(testing::output_ends(child.output.get(), 5s));
  EXPECT_TRUE(eventually_gone(static_cast<int>(registered->pid)));
}

}  // namespace
}  // namespace quillory::director
