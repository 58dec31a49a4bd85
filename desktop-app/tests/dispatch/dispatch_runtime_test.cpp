// The async runtime: workers that survive a throwing task, a blocking pool that grows past any
// fixed size up to its cap and shrinks when idle, and jobs that report how they failed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/channel.h"
#include "common/thread.h"
#include "dispatch/async_runtime.h"

namespace quillory::dispatch {
namespace {

using namespace std::chrono_literals;

// Counts arrivals and holds every arrival until released.
class Gate {
 public:
  void arrive() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool wait_for_arrivals(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return arrived_ >= count; });
  }
  void open() {
    std::lock_guard guard(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int arrived() {
    std::lock_guard guard(mutex_);
    return arrived_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

TEST(AsyncRuntime, WorkersRunTasksAndSurviveOneThatThrows) {
  AsyncRuntime runtime(AsyncRuntimeOptions{.workers = 1});
  EXPECT_EQ(runtime.worker_count(), 1u);
  auto [sender, receiver] = common::make_oneshot<std::string>();
  EXPECT_TRUE(runtime.spawn([] { throw std::runtime_error("task failed on purpose"); }));
  EXPECT_TRUE(runtime.spawn([s = std::move(sender)]() mutable { s.send(common::current_thread_full_name()); }));
  EXPECT_EQ(receiver.receive(), "quillory-worker");
  runtime.shutdown();
  EXPECT_FALSE(runtime.spawn([] {}));
}

TEST(AsyncRuntime, BlockingJobsNeverQueueBehindBusyThreads) {
  // Every job waits until all have started: this only ends when each got a thread of its own.
  AsyncRuntime runtime(AsyncRuntimeOptions{.workers = 1, .blocking_threads_max = 64});
  Gate gate;
  constexpr int kJobs = 24;
  for (int i = 0; i < kJobs; ++i) runtime.spawn_blocking([&gate] { gate.arrive(); });
  EXPECT_TRUE(gate.wait_for_arrivals(kJobs));
  EXPECT_EQ(runtime.blocking_thread_count(), static_cast<std::size_t>(kJobs));
  gate.open();
  runtime.shutdown();
  EXPECT_EQ(runtime.blocking_thread_count(), 0u);
}

TEST(AsyncRuntime, TheCapHoldsFurtherJobsUntilAThreadIsFree) {
  AsyncRuntime runtime(AsyncRuntimeOptions{.workers = 1, .blocking_threads_max = 2});
  Gate gate;
  std::atomic<int> finished{0};
  for (int i = 0; i < 5; ++i) {
    runtime.spawn_blocking([&] {
      gate.arrive();
      ++finished;
    });
  }
  EXPECT_TRUE(gate.wait_for_arrivals(2));
  EXPECT_EQ(runtime.blocking_thread_count(), 2u);
  EXPECT_EQ(gate.arrived(), 2);
  gate.open();
  // The queued jobs start as the two threads come free (shutdown would cancel them).
  EXPECT_TRUE(gate.wait_for_arrivals(5));
  runtime.shutdown();
  EXPECT_EQ(finished.load(), 5);
}

TEST(AsyncRuntime, IdleBlockingThreadsEnd) {
  AsyncRuntime runtime(
      AsyncRuntimeOptions{.workers = 1, .blocking_threads_max = 8, .blocking_keep_alive = std::chrono::milliseconds(1)});
  Gate gate;
  for (int i = 0; i < 4; ++i) runtime.spawn_blocking([&gate] { gate.arrive(); });
  EXPECT_TRUE(gate.wait_for_arrivals(4));
  gate.open();
  // Bounded only so a pool that never shrinks fails instead of hanging.
  for (int i = 0; i < 3000 && runtime.blocking_thread_count() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(runtime.blocking_thread_count(), 0u);
  // A later job starts a thread again.
  auto [sender, receiver] = common::make_oneshot<bool>();
  runtime.spawn_blocking([s = std::move(sender)]() mutable { s.send(true); });
  EXPECT_EQ(receiver.receive(), true);
}

TEST(AsyncRuntime, FailedJobsReportThePoolsDescription) {
  AsyncRuntime runtime(AsyncRuntimeOptions{.workers = 1, .blocking_threads_max = 1});
  auto [thrown_sender, thrown] = common::make_oneshot<std::string>();
  runtime.spawn_blocking([] { throw std::runtime_error("boom"); },
                         [s = std::move(thrown_sender)](std::string description) mutable { s.send(description); });
  EXPECT_EQ(thrown.receive(), "task 1 panicked with message \"boom\"");

  // With the one thread busy, a queued job is cancelled by the shutdown.
  Gate gate;
  runtime.spawn_blocking([&gate] { gate.arrive(); });
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  auto [cancel_sender, cancelled] = common::make_oneshot<std::string>();
  bool ran = false;
  runtime.spawn_blocking([&ran] { ran = true; },
                         [s = std::move(cancel_sender)](std::string description) mutable { s.send(description); });
  std::thread stopper([&runtime] { runtime.shutdown(); });
  EXPECT_EQ(cancelled.receive(), "task 3 was cancelled");
  gate.open();
  stopper.join();
  EXPECT_FALSE(ran);

  // After shutdown a job is cancelled at once.
  auto [late_sender, late] = common::make_oneshot<std::string>();
  runtime.spawn_blocking([] {}, [s = std::move(late_sender)](std::string description) mutable { s.send(description); });
  EXPECT_EQ(late.receive(), "task 4 was cancelled");
}

}  // namespace
}  // namespace quillory::dispatch
