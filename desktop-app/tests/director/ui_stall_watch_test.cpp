// The stall watch loop on the fake clock: when it judges, the threshold's edge, a system sleep,
// and one report for each change of state.

#include "director/ui_stall_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/clock.h"
#include "runtime/ui_stall.h"
#include "support/mkdtemp_folder.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A stand-in interface thread: runs posted tasks at once while it answers, keeps them while it
// is blocked and runs them all when it answers again.
class FakeUiThread {
 public:
  void post(std::function<void()> task) {
    queued_.push_back(std::move(task));
    if (answering_) drain();
  }
  void block() { answering_ = false; }
  void answer() {
    answering_ = true;
    drain();
  }
  void drop_everything() {
    answering_ = false;
    dropping_ = true;
  }

 private:
  void drain() {
    while (!queued_.empty()) {
      auto task = std::move(queued_.front());
      queued_.pop_front();
      if (!dropping_) task();
    }
  }
  bool answering_ = true;
  bool dropping_ = false;
  std::deque<std::function<void()>> queued_;
};

class UiStallWatch : public ::testing::Test {
 protected:
  // Runs the loop for `cycles` passes; `before_post` runs at the top of each pass with its number.
  void run(int cycles, std::chrono::nanoseconds poll, std::chrono::nanoseconds threshold,
           const std::function<void(int)>& before_post, const ReportUiStall& report) {
    int pass = 0;
    run_ui_stall_watch([this](std::function<void()> task) { ui_.post(std::move(task)); },
                       [] { return std::optional<common::UiWorkReading>(common::UiWorkReading{"save_scene", 3s}); },
                       poll, threshold,
                       [&] {
                         if (pass == cycles) return false;
                         before_post(pass++);
                         return true;
                       },
                       report);
  }
  std::vector<runtime::UiStallReport> run_collect(int cycles, std::chrono::nanoseconds poll,
                                                  std::chrono::nanoseconds threshold,
                                                  const std::function<void(int)>& before_post) {
    std::vector<runtime::UiStallReport> reports;
    run(cycles, poll, threshold, before_post, [&](const runtime::UiStallReport& r) { reports.push_back(r); });
    return reports;
  }

  platform::FakeClock clock_;
  platform::ScopedClockOverride use_{clock_};
  FakeUiThread ui_;
};

TEST_F(UiStallWatch, NothingIsJudgedBeforeTheFirstAnswer) {
  ui_.drop_everything();
  EXPECT_TRUE(run_collect(60, 2s, 15s, [](int) {}).empty());
}

// With a 1 ms poll the quiet time grows by exactly 1 ms a pass: the last answer comes at the
// top of pass 0, so pass n ends with n + 1 ms of quiet.
TEST_F(UiStallWatch, QuietForTheThresholdLessOneMillisecondIsNotAStall) {
  const auto stop_after_first = [this](int pass) {
    if (pass == 1) ui_.block();
  };
  EXPECT_TRUE(run_collect(14'999, 1ms, 15s, stop_after_first).empty());
}

TEST_F(UiStallWatch, QuietForTheThresholdIsAStall) {
  const auto stop_after_first = [this](int pass) {
    if (pass == 1) ui_.block();
  };
  auto reports = run_collect(15'000, 1ms, 15s, stop_after_first);
  ASSERT_EQ(reports.size(), 1U);
  const auto& stalled = std::get<runtime::UiStalled>(reports[0]);
  EXPECT_EQ(stalled.quiet, milliseconds(15'000));
  EXPECT_EQ(stalled.command, "save_scene");
  EXPECT_EQ(stalled.command_elapsed, 3s);
}

TEST_F(UiStallWatch, ASystemSleepIsNotAStall) {
  // The machine sleeps for an hour after the post of pass 5; the interface answers when pass 6
  // begins.
  auto reports = run_collect(20, 2s, 15s, [this](int pass) {
    if (pass == 5) {
      ui_.block();
      clock_.advance(1h);
    }
    if (pass == 6) ui_.answer();
  });
  EXPECT_TRUE(reports.empty());
  // Without answers after the wake-up, the quiet time counts from the wake-up.
  auto later = run_collect(20, 2s, 15s, [this](int pass) {
    if (pass == 5) {
      ui_.block();
      clock_.advance(1h);
    }
  });
  ASSERT_EQ(later.size(), 1U);
  EXPECT_EQ(std::get<runtime::UiStalled>(later[0]).quiet, milliseconds(3'620'000));
}

TEST_F(UiStallWatch, ATwentySecondStallGivesOneReportEachWayAndTheFlagFollowsIt) {
  const auto folder = test_support::make_temp_folder("quillory-ui-watch-");
  ASSERT_FALSE(folder.empty());
  const runtime::UiStallEvent event(folder / "quillory-test-ui-stalled");
  std::vector<runtime::UiStallReport> reports;
  std::vector<bool> flag_after;
  ::testing::internal::CaptureStderr();
  // Passes are 2 s apart; the interface last answers at the top of pass 4 (t = 8 s) and again
  // at the top of pass 14 (t = 28 s).
  run(30, 2s, 15s,
      [this](int pass) {
        if (pass == 5) ui_.block();
        if (pass == 14) ui_.answer();
      },
      [&](const runtime::UiStallReport& report) {
        reports.push_back(report);
        runtime::record_ui_stall(folder, &event, report);
        flag_after.push_back(event.is_set());
      });
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(reports.size(), 2U) << log;
  const auto& stalled = std::get<runtime::UiStalled>(reports[0]);
  EXPECT_GE(stalled.quiet, 15s);
  EXPECT_LE(stalled.quiet, 17s);
  EXPECT_EQ(std::get<runtime::UiAnswering>(reports[1]).stalled, 20s);
  EXPECT_EQ(flag_after, (std::vector<bool>{true, false}));
  EXPECT_FALSE(std::filesystem::exists(folder / runtime::kUiStallFileName));
  EXPECT_NE(log.find("ui_thread_stalled:quiet_ms="), std::string::npos);
  EXPECT_NE(log.find("ui_thread_answering:stalled_ms=20000\n"), std::string::npos);
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::director
