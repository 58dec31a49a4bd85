#include <gdk/gdk.h>

#include <cstdlib>
#include <mutex>

#include "platform/desktop_windows.h"

namespace quillory::platform {

namespace {

// The display whose monitors are read: GDK's default one when the program runs GTK, else one
// opened here once for the session's X11 display and kept for the process.
GdkDisplay* monitor_display() {
  if (GdkDisplay* display = gdk_display_get_default()) return display;
  static std::once_flag opened;
  static GdkDisplay* own = nullptr;
  std::call_once(opened, [] {
    const char* name = std::getenv("DISPLAY");
    if (name != nullptr && *name != '\0') own = gdk_display_open(name);
  });
  return own;
}

}  // namespace

std::vector<ScreenRect> desktop_monitor_rects() {
  std::vector<ScreenRect> rects;
  GdkDisplay* display = monitor_display();
  if (display == nullptr) return rects;
  const int count = gdk_display_get_n_monitors(display);
  for (int index = 0; index < count; ++index) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, index);
    if (monitor == nullptr) continue;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    // GDK answers in its scaled units; windows are placed in device pixels.
    const int scale = gdk_monitor_get_scale_factor(monitor) > 0 ? gdk_monitor_get_scale_factor(monitor) : 1;
    rects.push_back(ScreenRect{geometry.x * scale, geometry.y * scale, (geometry.x + geometry.width) * scale,
                               (geometry.y + geometry.height) * scale});
  }
  return rects;
}

}  // namespace quillory::platform
