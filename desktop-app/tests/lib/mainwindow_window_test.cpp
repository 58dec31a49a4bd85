// The run-event handler and the main window on a real display (a private Xvfb), in this process:
// which exit and close requests are held, the focus flag, and the main window built again after
// it was destroyed while a re-creation was pending.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "common/ui_watch_markers.h"
#include "framework/app.h"
#include "framework/process_support.h"
#include "lib/app_config.h"
#include "lib/interface_files.h"
#include "lib/main_window.h"
#include "lib/run_events.h"

namespace quillory::lib::generated {
extern const InterfaceFileTable fixture_interface_files;
}

namespace quillory::lib {
namespace {

using namespace std::chrono_literals;

class MainWindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!framework::testing::private_display(&why)) GTEST_SKIP() << "no display for this test: " << why;
    set_main_window_remake_pending(false);
    (void)take_saved_main_window_state();
  }

  // Runs the application with the program's run-event handler until it exits, while `drive`
  // works it from another thread; answers the exit code and what was written to standard error.
  std::pair<int, std::string> run(const std::function<void(const framework::AppHandle&)>& drive) {
    framework::ApplicationContext context = generate_app_context();
    framework::WindowConfig window = *main_window_config_entry();
    window.width = 400;
    window.height = 300;
    window.incognito = true;
    context.config.app.windows = {window};
    context.assets = std::make_unique<EmbeddedInterfaceFiles>(generated::fixture_interface_files);
    framework::Builder builder;
    builder.data_directory(data_.path()).setup([](const framework::AppHandle&) -> common::Result<void> {
      common::mark_ui_thread();
      return common::ok();
    });
    auto app = builder.build(std::move(context));
    EXPECT_TRUE(app) << app.error().text();
    if (!app) return {-1, ""};
    framework::AppHandle handle = app->handle();
    ::testing::internal::CaptureStderr();
    std::thread driver([&] {
      drive(handle);
      // Also after a failed step, so that the run ends.
      handle.exit(0);
    });
    const int code = app->run(handle_run_event);
    driver.join();
    return {code, ::testing::internal::GetCapturedStderr()};
  }

  // Runs `task` on the event-loop thread and waits for it.
  template <class T>
  static T on_loop(const framework::AppHandle& app, std::function<T()> task) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    EXPECT_TRUE(app.run_on_main_thread([promise, task] { promise->set_value(task()); }));
    return future.get();
  }

  // Waits (bounded, so a broken re-creation fails instead of hanging) until `ready` holds.
  static bool eventually(const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      if (ready()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  framework::testing::TempDir data_;
};

std::size_t position_of(const std::string& text, const std::string& line) {
  return text.find(line + "\n");
}

TEST_F(MainWindowRun, ExitRequestsCloseRequestsAndFocusChangesAreDecidedOnTheLoop) {
  auto [code, log] = run([](const framework::AppHandle& app) {
    ASSERT_TRUE(eventually([&] { return app.get_window("main").has_value(); }));
    on_loop<bool>(app, [app] {
      framework::RunEvent request;
      request.kind = framework::RunEventKind::exit_requested;
      // The framework's own request after the last window went waits for the re-creation...
      set_main_window_remake_pending(true);
      handle_run_event(app, request);
      EXPECT_TRUE(request.prevented());
      // ...an exit the program asks for with a code does not.
      framework::RunEvent coded;
      coded.kind = framework::RunEventKind::exit_requested;
      coded.exit_code = 0;
      handle_run_event(app, coded);
      EXPECT_FALSE(coded.prevented());
      set_main_window_remake_pending(false);
      framework::RunEvent plain;
      plain.kind = framework::RunEventKind::exit_requested;
      handle_run_event(app, plain);
      EXPECT_FALSE(plain.prevented());

      // Nothing holds a close of the main window in this build.
      framework::RunEvent close;
      close.kind = framework::RunEventKind::window_close_requested;
      close.label = "main";
      handle_run_event(app, close);
      EXPECT_FALSE(close.prevented());

      // The flag goes only when the main window itself gets the focus back.
      set_main_window_lost_to_own_child(true);
      framework::RunEvent other;
      other.kind = framework::RunEventKind::window_focus_changed;
      other.label = "preview";
      other.focused = true;
      handle_run_event(app, other);
      EXPECT_TRUE(main_window_lost_to_own_child());
      framework::RunEvent lost;
      lost.kind = framework::RunEventKind::window_focus_changed;
      lost.label = "main";
      lost.focused = false;
      handle_run_event(app, lost);
      EXPECT_TRUE(main_window_lost_to_own_child());
      framework::RunEvent gained = lost;
      gained.focused = true;
      handle_run_event(app, gained);
      EXPECT_FALSE(main_window_lost_to_own_child());
      return true;
    });
    app.exit(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_NE(position_of(log, "app_exit_held"), std::string::npos) << log;
  EXPECT_EQ(position_of(log, "app_window_close_held:main"), std::string::npos) << log;
  EXPECT_NE(position_of(log, "app_exit_finished"), std::string::npos) << log;
  EXPECT_TRUE(app_exiting());
}

TEST_F(MainWindowRun, ADestroyedMainWindowIsBuiltAgainWhereItWasWhileTheExitWaits) {
  auto [code, log] = run([](const framework::AppHandle& app) {
    ASSERT_TRUE(eventually([&] { return app.get_window("main").has_value(); }));
    // What the web-view recovery does before it destroys the window.
    on_loop<bool>(app, [app] {
      SavedMainWindowState saved = read_main_window_state(*app.get_window("main"));
      saved.position_known = true;
      saved.position = {40, 30};
      saved.size_known = true;
      saved.size = {700, 520};
      saved.visible = true;
      keep_saved_main_window_state(saved);
      set_main_window_remake_pending(true);
      EXPECT_TRUE(app.get_window("main")->destroy());
      return true;
    });
    ASSERT_TRUE(eventually([&] { return !main_window_remake_pending() && app.get_window("main").has_value(); }));
    auto remade = app.get_window("main");
    ASSERT_TRUE(remade);
    EXPECT_TRUE(eventually([&] {
      auto size = remade->inner_size();
      return size && *size == framework::PhysicalSize{700, 520};
    })) << remade->inner_size()->width << "x" << remade->inner_size()->height;
    EXPECT_TRUE(eventually([&] { return remade->is_visible().value_or(false); }));
    EXPECT_FALSE(take_saved_main_window_state()) << "the saved state was not taken";
    app.exit(0);
  });
  EXPECT_EQ(code, 0);
  const std::size_t destroyed = position_of(log, "app_window_destroyed:main");
  const std::size_t held = position_of(log, "app_exit_held");
  ASSERT_NE(destroyed, std::string::npos) << log;
  ASSERT_NE(held, std::string::npos) << log;
  EXPECT_LT(destroyed, held);
  EXPECT_EQ(log.find("app_window_remake_failed"), std::string::npos) << log;
}

TEST_F(MainWindowRun, ClosingTheMainWindowWithoutAPendingRemakeEndsTheRun) {
  auto [code, log] = run([](const framework::AppHandle& app) {
    ASSERT_TRUE(eventually([&] { return app.get_window("main").has_value(); }));
    EXPECT_TRUE(app.get_window("main")->close());
  });
  EXPECT_EQ(code, 0);
  const std::vector<std::string> order = {"app_window_close_requested:main", "app_window_destroyed:main",
                                          "app_exit_requested", "app_exit_started", "app_exit_finished"};
  std::size_t last = 0;
  for (const std::string& line : order) {
    const std::size_t at = position_of(log, line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    EXPECT_GE(at, last) << line << "\n" << log;
    last = at;
  }
  EXPECT_EQ(position_of(log, "app_exit_held"), std::string::npos) << log;
}

}  // namespace
}  // namespace quillory::lib
