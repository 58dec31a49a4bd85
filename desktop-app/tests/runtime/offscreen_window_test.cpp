// The cursor point of a real window on a private X server: its client area read through Xlib,
// the monitors through GDK.

#include <gtest/gtest.h>
// Xlib's macros (None, Status...) would break the test framework's own names: it comes after.
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/process_support.h"
#include "platform/process.h"
#include "runtime/runtime_helpers.h"

namespace quillory::runtime {
namespace {

TEST(OffscreenWindowCursorPoint, OverTheMonitorsOfAPrivateDisplay) {
  std::string why;
  const std::optional<std::string> name = framework::testing::private_display(&why);
  if (!name) GTEST_SKIP() << why;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
    saved.emplace_back(variable, platform::environment_value(variable));
    (void)platform::remove_environment_value(variable);
  }
  (void)platform::set_environment_value("DISPLAY", *name);

  // The private server has one 1280x1024 screen.
  EXPECT_EQ(platform::desktop_monitor_rects(), (std::vector<platform::ScreenRect>{{0, 0, 1280, 1024}}));

  Display* display = XOpenDisplay(name->c_str());
  ASSERT_NE(display, nullptr);
  auto desktop = platform::open_desktop_windows();
  // No window manager runs: windows stay where they are made.
  struct Case {
    int x, y;
    unsigned width, height;
    bool mapped;
    std::optional<ScreenPoint> point;
  };
  const std::vector<Case> cases = {
      {-600, 100, 200, 100, true, ScreenPoint{0, 150}},   // wholly left of the monitor
      {-199, 100, 200, 100, true, std::nullopt},          // one pixel column on the monitor
      {100, 2000, 300, 40, true, ScreenPoint{250, 1023}},  // below it
      {-600, 100, 200, 100, false, std::nullopt},         // not shown (iconified)
  };
  for (const Case& c : cases) {
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), c.x, c.y, c.width, c.height, 0, 0, 0);
    if (c.mapped) XMapWindow(display, window);
    XSync(display, False);
    EXPECT_EQ(offscreen_window_cursor_point(*desktop, window), c.point) << c.x << "," << c.y;
    XDestroyWindow(display, window);
    XSync(display, False);
  }
  // A window that no longer exists gives nothing.
  const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), -600, 100, 200, 100, 0, 0, 0);
  XDestroyWindow(display, gone);
  XSync(display, False);
  EXPECT_EQ(offscreen_window_cursor_point(*desktop, gone), std::nullopt);
  XCloseDisplay(display);

  for (const auto& [variable, value] : saved) {
    if (value) {
      (void)platform::set_environment_value(variable, *value);
    } else {
      (void)platform::remove_environment_value(variable);
    }
  }
}

}  // namespace
}  // namespace quillory::runtime
