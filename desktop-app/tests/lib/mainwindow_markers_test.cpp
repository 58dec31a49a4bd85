// The event-loop thread's activity marker and the main-page start signal that deferred start-up
// work waits on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "common/ui_watch_markers.h"
#include "lib/main_page_signal.h"
#include "lib/main_window.h"
#include "platform/clock.h"

namespace quillory::lib {
namespace {

using namespace std::chrono_literals;

std::optional<std::string_view> current_label() {
  auto current = common::current_ui_section();
  if (!current) return std::nullopt;
  return current->label;
}

class ActivityMarker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test program's main thread plays the event-loop thread, as it does for the
    // in-process application runs.
    common::mark_ui_thread();
    ASSERT_TRUE(common::is_ui_thread());
  }
  platform::FakeClock clock_;
  platform::ScopedClockOverride use_{clock_};
};

TEST_F(ActivityMarker, NestedSectionsRestoreTheOuterOneAndRecordWhatEndedLast) {
  const auto before = common::current_ui_section();
  {
    UiWatchSection outer("outer_work");
    EXPECT_EQ(current_label(), "outer_work");
    const auto outer_began = common::current_ui_section()->at;
    clock_.advance(5ms);
    {
      UiWatchSection inner("inner_work");
      EXPECT_EQ(current_label(), "inner_work");
      clock_.advance(7ms);
    }
    EXPECT_EQ(current_label(), "outer_work");
    EXPECT_EQ(common::current_ui_section()->at, outer_began);
    auto finished = common::last_finished_ui_section();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->label, "inner_work");
    EXPECT_EQ(finished->at, clock_.now());

    // Ended explicitly, the section is not ended a second time when it goes.
    UiWatchSection explicit_end("ended_early");
    set_ui_activity_marker(explicit_end);
    EXPECT_EQ(current_label(), "outer_work");
    EXPECT_EQ(common::last_finished_ui_section()->label, "ended_early");
  }
  EXPECT_EQ(common::current_ui_section(), before);
  EXPECT_EQ(common::last_finished_ui_section()->label, "outer_work");
}

TEST_F(ActivityMarker, ASectionOnAnotherThreadRecordsNothing) {
  UiWatchSection outer("loop_work");
  const auto finished_before = common::last_finished_ui_section();
  std::thread worker([] {
    UiWatchSection elsewhere("worker_work");
    EXPECT_EQ(current_label(), "loop_work");
  });
  worker.join();
  EXPECT_EQ(current_label(), "loop_work");
  EXPECT_EQ(common::last_finished_ui_section(), finished_before);
}

class StartSignal : public ::testing::Test {
 protected:
  platform::FakeClock clock_;
  platform::ScopedClockOverride use_{clock_};
  MainPageStartSignal signal_;
};

TEST_F(StartSignal, OnlyTheFirstPageStartCounts) {
  EXPECT_FALSE(signal_.start_instant());
  signal_.mark_started();
  const auto first = signal_.start_instant();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, clock_.now());
  clock_.advance(3s);
  signal_.mark_started();
  EXPECT_EQ(signal_.start_instant(), first);
}

TEST_F(StartSignal, AWaiterBeforeThePageStartsWaitsForItAndTenSecondsMore) {
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    signal_.wait_for_deferred_work();
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned) << "went on before the page started";
  signal_.mark_started();
  waiter.join();
  // The fake clock moved exactly as far as the waiter slept.
  EXPECT_EQ(clock_.now() - *signal_.start_instant(), kDeferredStartWorkDelay);
}

TEST_F(StartSignal, LettingTheWorkGoEndsEveryWaitAtOnce) {
  std::thread waiter([&] { signal_.wait_for_deferred_work(); });
  signal_.allow_deferred_work_now();
  waiter.join();
  EXPECT_FALSE(signal_.start_instant());

  // Once let go, later waiters do not wait even after a page start.
  signal_.mark_started();
  const auto marked = clock_.now();
  signal_.wait_for_deferred_work();
  EXPECT_EQ(clock_.now(), marked);
}

TEST_F(StartSignal, AWaiterAfterTheDelayGoesOnAtOnce) {
  signal_.mark_started();
  clock_.advance(11s);
  const auto now = clock_.now();
  EXPECT_EQ(signal_.wait_for_deferred_work(), "timer");
  EXPECT_EQ(clock_.now(), now);
}

TEST_F(StartSignal, TheFirstSnapshotEndsTheWaitBeforeTheTimer) {
  signal_.mark_started();
  clock_.advance(3s);
  signal_.note_first_app_snapshot();
  const auto noted = clock_.now();
  EXPECT_EQ(signal_.wait_for_deferred_work(), "snapshot");
  EXPECT_EQ(clock_.now(), noted);
}

}  // namespace
}  // namespace quillory::lib
