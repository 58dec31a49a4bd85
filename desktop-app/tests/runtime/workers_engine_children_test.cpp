// Started children and the exit drain of engine children: a child starts with SIGPIPE restored
// and in its own group, is signalled only through the pidfd taken at its start, and the drain
// ends a child together with its grandchild, escalates to SIGKILL, and leaves alone a process
// that merely received the number of a child that ended.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "runtime/child_streams.h"
#include "runtime/engine_children.h"
#include "support/child_process.h"
#include "workers_support.h"

namespace quillory::runtime {
namespace {

using namespace std::chrono_literals;
using test_support::process_running;
using test_support::start_test_child;

// The first line the child writes.
std::string first_line(platform::ChildProcess& child) {
  auto [sender, receiver] = common::make_stream_channel<LineItem>();
  EXPECT_TRUE(spawn_line_reader(child.take_output(), LineReadSpec{"test", "stdout"}, std::move(sender)));
  auto line = receiver.receive_for(30s);
  if (!line || !*line) return {};
  return (*line)->text;
}

struct Family {
  std::shared_ptr<platform::ChildProcess> child;
  int child_pid = 0;
  int grandchild_pid = 0;
};

Family start_family(const std::string& mode) {
  Family family;
  family.child = std::make_shared<platform::ChildProcess>(start_test_child({mode}));
  std::istringstream pids(first_line(*family.child));
  pids >> family.child_pid >> family.grandchild_pid;
  EXPECT_EQ(family.child_pid, static_cast<int>(family.child->pid()));
  EXPECT_GT(family.grandchild_pid, 0);
  return family;
}

TEST(ChildProcessTest, ChildrenStartWithSigpipeRestoredAnEmptyMaskAndAGroupOfTheirOwn) {
  platform::ignore_broken_pipe_signal();
  ASSERT_TRUE(platform::broken_pipe_signal_ignored());
  auto child = start_test_child({"signals"});
  EXPECT_EQ(first_line(child), "sigpipe=default blocked=none group=own");
  EXPECT_EQ(child.reap()->exit_code, 0);
}

TEST(ChildProcessTest, AReapedChildIsNeverSignalledAgain) {
  auto child = start_test_child({"exit", "7"});
  auto ended = child.reap();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exit_code, 7);
  EXPECT_FALSE(ended->signalled);
  EXPECT_EQ(child.reap()->exit_code, 7) << "reaping again gives the same end";
  EXPECT_EQ(child.signal(platform::ChildSignal::kill).error().text(), "No such process (os error 3)");
  EXPECT_EQ(child.signal_group(platform::ChildSignal::kill).error().text(), "No such process (os error 3)");
  EXPECT_FALSE(child.group_alive());
}

TEST(ChildProcessTest, DroppingAChildEndsItsWholeGroup) {
  Family family = start_family("family");
  ASSERT_TRUE(process_running(family.grandchild_pid));
  family.child.reset();
  EXPECT_FALSE(process_running(family.child_pid));
  EXPECT_TRUE(test_support::wait_until_gone(family.grandchild_pid));
}

TEST(EngineChildrenTest, AnEmptySetDrainsAtOnceWithoutWaiting) {
  platform::FakeClock clock;
  platform::ScopedClockOverride override(clock);
  EXPECT_TRUE(snapshot_engine_job_pids().empty());
  EXPECT_TRUE(drain_engine_children_at_exit());
  EXPECT_EQ(clock.total_slept(), 0ns);
}

TEST(EngineChildrenTest, TheDrainEndsAChildAndItsGrandchildInTheFirstRound) {
  Family family = start_family("family");
  auto registration = register_engine_child(family.child);
  EXPECT_EQ(snapshot_engine_job_pids(), std::vector<std::uint32_t>{family.child->pid()});

  test_support::SteppingClock clock;
  platform::ScopedClockOverride override(clock);
  EXPECT_TRUE(drain_engine_children_at_exit());
  EXPECT_LT(clock.fake().total_slept(), 5s) << "ended within the SIGTERM round";
  EXPECT_TRUE(snapshot_engine_job_pids().empty());
  ASSERT_TRUE(family.child->end());
  EXPECT_EQ(family.child->end()->exit_code, 128 + 15);
  EXPECT_TRUE(test_support::wait_until_gone(family.grandchild_pid));
}

TEST(EngineChildrenTest, AFamilyThatIgnoresTerminateIsKilledInTheSecondRound) {
  Family family = start_family("family-stubborn");
  auto registration = register_engine_child(family.child);

  test_support::SteppingClock clock;
  platform::ScopedClockOverride override(clock);
  EXPECT_TRUE(drain_engine_children_at_exit());
  EXPECT_GE(clock.fake().total_slept(), 5s) << "the SIGTERM round waited its whole limit";
  ASSERT_TRUE(family.child->end());
  EXPECT_EQ(family.child->end()->exit_code, 128 + 9);
  EXPECT_TRUE(test_support::wait_until_gone(family.grandchild_pid));
}

// Asks the kernel to hand out `pid` next (root only); false when it cannot.
bool next_pid_will_be(int pid) {
  std::ofstream out("/proc/sys/kernel/ns_last_pid");
  out << (pid - 1);
  out.flush();
  return static_cast<bool>(out);
}

TEST(EngineChildrenTest, AStaleEntryWhoseNumberWentToAnUnrelatedProcessSignalsNothing) {
  // An engine child ends and is reaped while its entry stays in the set.
  auto child = std::make_shared<platform::ChildProcess>(start_test_child({"exit", "0"}));
  const int stale_pid = static_cast<int>(child->pid());
  auto registration = register_engine_child(child);
  ASSERT_TRUE(child->reap());

  // An unrelated process, not started through the child layer, receives the same number.
  std::optional<test_support::ChildProcess> unrelated;
  for (int attempt = 0; attempt < 5 && (!unrelated || unrelated->pid() != stale_pid); ++attempt) {
    unrelated.reset();
    if (!next_pid_will_be(stale_pid)) GTEST_SKIP() << "process numbers cannot be steered here";
    unrelated.emplace(test_support::ChildProcess::spawn(QUILLORY_WORKERS_CHILD, {"sleep"}, {}));
  }
  if (!unrelated || unrelated->pid() != stale_pid) GTEST_SKIP() << "another process took the number first";
  // Signals through the stale child reach nothing.
  EXPECT_FALSE(child->signal(platform::ChildSignal::kill));
  EXPECT_FALSE(child->signal_group(platform::ChildSignal::kill));
  ASSERT_EQ(snapshot_engine_job_pids(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(stale_pid)});

  test_support::SteppingClock clock;
  platform::ScopedClockOverride override(clock);
  EXPECT_TRUE(drain_engine_children_at_exit());
  EXPECT_TRUE(snapshot_engine_job_pids().empty());
  EXPECT_TRUE(process_running(stale_pid)) << "the unrelated process holding the old number was signalled";
}

}  // namespace
}  // namespace quillory::runtime
