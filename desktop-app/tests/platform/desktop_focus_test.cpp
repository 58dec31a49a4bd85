// The desktop focus probe on a private X server: the test plays the window manager, publishing
// the active window and its process id.

#include <gtest/gtest.h>
// Xlib's macros (None, Status...) would break the test framework's own names: it comes after.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>
#include <string>

#include "framework/process_support.h"
#include "platform/desktop_focus.h"
#include "platform/process.h"

namespace quillory::platform {
namespace {

// Sets an environment variable for the test's length.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), before_(environment_value(name_)) {
    if (value) {
      (void)set_environment_value(name_, *value);
    } else {
      (void)remove_environment_value(name_);
    }
  }
  ~ScopedEnvironment() {
    if (before_) {
      (void)set_environment_value(name_, *before_);
    } else {
      (void)remove_environment_value(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

void set_cardinal(Display* display, Window window, const char* property, Atom type, unsigned long value) {
  XChangeProperty(display, window, XInternAtom(display, property, False), type, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
  XSync(display, False);
}

TEST(DesktopFocus, WithoutADisplayFocusIsUnknown) {
  ScopedEnvironment display("DISPLAY", std::nullopt);
  auto probe = open_desktop_focus_probe();
  EXPECT_EQ(probe->read(42).focus, FocusOwner::unknown);
  EXPECT_FALSE(probe->clip_cursor(ScreenRect{0, 0, 10, 10}));
  EXPECT_EQ(probe->current_clip(), std::nullopt);
}

TEST(DesktopFocus, WaylandSessionIsUnknown) {
  ScopedEnvironment display("DISPLAY", ":99");
  ScopedEnvironment session("XDG_SESSION_TYPE", "wayland");
  EXPECT_EQ(open_desktop_focus_probe()->read(42).focus, FocusOwner::unknown);
}

TEST(DesktopFocus, ActiveWindowOfTheGameOnX11) {
  std::string why;
  std::optional<std::string> name = framework::testing::private_display(&why);
  if (!name) GTEST_SKIP() << why;
  ScopedEnvironment display_name("DISPLAY", *name);
  ScopedEnvironment session("XDG_SESSION_TYPE", std::nullopt);
  ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
  Display* display = XOpenDisplay(name->c_str());
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  XDeleteProperty(display, root, active);
  XSync(display, False);

  auto probe = open_desktop_focus_probe();
  EXPECT_EQ(probe->read(4242).focus, FocusOwner::unknown);  // no window manager publishes focus

  Window game = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0);
  XMapWindow(display, game);
  set_cardinal(display, game, "_NET_WM_PID", XA_CARDINAL, 4242);
  set_cardinal(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW, game);
  FocusReading reading = probe->read(4242);
  EXPECT_EQ(reading.focus, FocusOwner::game);
  EXPECT_EQ(reading.capture_target, std::nullopt);  // no pointer button held
  EXPECT_EQ(probe->read(4243).focus, FocusOwner::other);

  // A window that vanished while named active is nobody's; the probe survives the X error.
  XDestroyWindow(display, game);
  XSync(display, False);
  EXPECT_EQ(probe->read(4242).focus, FocusOwner::other);
  set_cardinal(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW, None);
  EXPECT_EQ(probe->read(4242).focus, FocusOwner::other);

  const ScreenRect rect{10, 10, 210, 110};
  if (probe->clip_cursor(rect)) {
    EXPECT_EQ(probe->current_clip(), std::optional<ScreenRect>(rect));
    probe->release_cursor_clip();
  }
  EXPECT_EQ(probe->current_clip(), std::nullopt);
  XDeleteProperty(display, root, active);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace quillory::platform
