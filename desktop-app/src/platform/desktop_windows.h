#pragma once
// The desktop's top-level windows and monitors, as the cursor guard needs them: which windows a
// process owns, where a window's client area lies on screen, and the monitors' rectangles. On
// X11 a window's owner is its _NET_WM_PID, the top-level windows are the window manager's
// _NET_CLIENT_LIST (the root's children when no window manager publishes one), and the monitors
// are GDK's. On Wayland, or without a display, there are no windows to see.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/desktop_focus.h"

namespace quillory::platform {

// An X11 window id.
using WindowHandle = std::uint64_t;

class DesktopWindows {
 public:
  virtual ~DesktopWindows();
  // Calls `visit` with each top-level window until it answers false.
  virtual void enumerate_top_level_windows(const std::function<bool(WindowHandle)>& visit) = 0;
  // The process id the window names as its owner; none when it names none or is gone.
  virtual std::optional<std::uint32_t> window_process_id(WindowHandle window) = 0;
  // The window's client area in screen pixels; none when the window is gone or not shown
  // (an iconified window is unmapped).
  virtual std::optional<ScreenRect> client_area_on_screen(WindowHandle window) = 0;
};

// The windows of this session's desktop; one that sees none on Wayland or without a display.
std::unique_ptr<DesktopWindows> open_desktop_windows();

// The full rectangles of the monitors of GDK's default display, in device pixels; empty when
// there is no display or GDK cannot start on it. GDK is not thread-safe: call this on the thread
// that runs GDK (or, in a program without GDK's main loop, on one thread only).
std::vector<ScreenRect> desktop_monitor_rects();

}  // namespace quillory::platform
