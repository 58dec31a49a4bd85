// The interface thread's section and work markers: written on the marked thread only, nested
// sections and work items restore the outer one.

#include "common/ui_watch_markers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace quillory::common {
namespace {

using namespace std::chrono_literals;

class UiWatchMarkers : public ::testing::Test {
 protected:
  void SetUp() override {
    forget_ui_thread();
    mark_ui_thread();
  }
  void TearDown() override {
    (void)put_back_ui_section(std::nullopt);
    forget_ui_thread();
  }
  platform::FakeClock clock_;
  platform::ScopedClockOverride use_{clock_};
};

TEST_F(UiWatchMarkers, WorkItemsNestAndReadWithTheirAge) {
  EXPECT_FALSE(read_ui_work_section());
  {
    UiWorkGuard outer = enter_ui_work_section("save_scene");
    EXPECT_TRUE(outer.watched());
    clock_.advance(3s);
    {
      UiWorkGuard inner = enter_ui_work_section("list_assets");
      clock_.advance(1s);
      auto reading = read_ui_work_section();
      ASSERT_TRUE(reading);
      EXPECT_EQ(reading->label, "list_assets");
      EXPECT_EQ(reading->running, 1s);
    }
    auto reading = read_ui_work_section();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->label, "save_scene");
    EXPECT_EQ(reading->running, 4s);
  }
  EXPECT_FALSE(read_ui_work_section());
}

TEST_F(UiWatchMarkers, InertOnOtherThreads) {
  const UiSectionEntry section = enter_ui_watch_section("page_load");
  ASSERT_TRUE(section.watched);
  UiWorkGuard work = enter_ui_work_section("get_state");
  std::thread worker([] {
    const UiSectionEntry elsewhere = enter_ui_watch_section("worker_section");
    EXPECT_FALSE(elsewhere.watched);
    EXPECT_FALSE(elsewhere.previous);
    UiWorkGuard other = enter_ui_work_section("worker_work");
    EXPECT_FALSE(other.watched());
  });
  worker.join();
  EXPECT_EQ(current_ui_section()->label, "page_load");
  EXPECT_EQ(read_ui_work_section()->label, "get_state");
  // The identity is the first marked thread's; the other thread's own mark does not move it.
  const auto identity = ui_thread_identity();
  std::thread second([] { mark_ui_thread(); });
  second.join();
  EXPECT_EQ(ui_thread_identity()->thread, identity->thread);
  EXPECT_EQ(ui_thread_identity()->os_thread_id, identity->os_thread_id);
}

TEST_F(UiWatchMarkers, NothingIsWatchedBeforeAThreadIsMarked) {
  forget_ui_thread();
  EXPECT_FALSE(enter_ui_watch_section("early").watched);
  EXPECT_FALSE(enter_ui_work_section("early").watched());
  EXPECT_FALSE(ui_thread_identity());
}

}  // namespace
}  // namespace quillory::common
