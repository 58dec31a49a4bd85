// The stall watch's thread against a real event loop on a private display: a main loop that is
// blocked for a while is reported stalled once and answering once, the flag is up only while it
// is stalled, and the thread clears the flag and the record on its way out.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "common/ui_watch_markers.h"
#include "framework/app.h"
#include "framework/process_support.h"
#include "lib/app_config.h"
#include "lib/interface_files.h"
#include "lib/ui_watch.h"

namespace quillory::lib::generated {
extern const InterfaceFileTable fixture_interface_files;
}

namespace quillory::lib {
namespace {

using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return ready();
}

TEST(UiWatchDisplay, ABlockedMainLoopIsReportedOnce) {
  std::string why;
  if (!framework::testing::private_display(&why)) GTEST_SKIP() << "no display for this test: " << why;
  framework::testing::TempDir data;
  framework::testing::TempDir support;

  framework::ApplicationContext context = generate_app_context();
  framework::WindowConfig window = *main_window_config_entry();
  window.width = 300;
  window.height = 200;
  window.incognito = true;
  context.config.app.windows = {window};
  context.assets = std::make_unique<EmbeddedInterfaceFiles>(generated::fixture_interface_files);
  framework::Builder builder;
  builder.data_directory(data.path()).setup([](const framework::AppHandle&) -> common::Result<void> {
    common::mark_ui_thread();
    return common::ok();
  });
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app) << app.error().text();
  framework::AppHandle handle = app->handle();

  const runtime::UiStallEvent event(std::filesystem::path(support.path()) / "quillory-display-test-ui-stalled");
  std::atomic<bool> watching{true};
  bool flag_while_blocked = false;
  bool record_while_blocked = false;
  bool flag_stuck_after_answer = true;

  ::testing::internal::CaptureStderr();
  std::thread driver([&] {
    const auto on_loop = [&](std::function<void()> task) {
      auto done = std::make_shared<std::promise<void>>();
      auto future = done->get_future();
      if (!handle.run_on_main_thread([done, task] {
            task();
            done->set_value();
          })) {
        return;
      }
      future.wait();
    };
    if (eventually([&] { return handle.get_window("main").has_value(); }, 20s)) {
      on_loop([] {});
      std::thread watch(ui_stall_watch_thread,
                        UiWatchContext{handle, support.path(), event, 50ms, 600ms, [&] { return watching.load(); }});
      // Let the watch see the loop answer, then hold the loop for two seconds.
      std::this_thread::sleep_for(300ms);
      (void)handle.run_on_main_thread([] { std::this_thread::sleep_for(2s); });
      flag_while_blocked = eventually([&] { return event.is_set(); }, 1800ms);
      record_while_blocked = std::filesystem::exists(std::filesystem::path(support.path()) / runtime::kUiStallFileName);
      on_loop([] {});
      flag_stuck_after_answer = !eventually([&] { return !event.is_set(); }, 2s);
      std::this_thread::sleep_for(300ms);
      watching = false;
      watch.join();
    }
    handle.exit(0);
  });
  app->run();
  driver.join();
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(flag_while_blocked) << log;
  EXPECT_TRUE(record_while_blocked) << log;
  EXPECT_FALSE(flag_stuck_after_answer) << log;
  EXPECT_EQ(count_of(log, "ui_thread_stalled:"), 1U) << log;
  EXPECT_EQ(count_of(log, "ui_thread_answering:"), 1U) << log;
  // The interface thread's wait chain was read while it slept.
  EXPECT_NE(log.find(":wait=thread(self):blocked"), std::string::npos) << log;
  EXPECT_FALSE(event.is_set());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(support.path()) / runtime::kUiStallFileName));
}

}  // namespace
}  // namespace quillory::lib
