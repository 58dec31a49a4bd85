#include "platform/detail/x11_display.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace quillory::platform::detail {

namespace {

// Xlib reports protocol errors through one process-wide handler whose default ends the process.
// Errors on the probes' own connections are expected and dropped; every other connection's
// errors go to the handler that was there before.
std::mutex g_handler_mutex;
XErrorHandler g_previous_handler = nullptr;
bool g_handler_installed = false;
constexpr int kMaxProbeDisplays = 8;
std::array<std::atomic<Display*>, kMaxProbeDisplays> g_probe_displays{};

int probe_error_handler(Display* display, XErrorEvent* event) {
  for (const auto& slot : g_probe_displays) {
    if (slot.load() == display) return 0;
  }
  return g_previous_handler != nullptr ? g_previous_handler(display, event) : 0;
}

bool register_probe_display(Display* display) {
  std::lock_guard lock(g_handler_mutex);
  if (!g_handler_installed) {
    g_previous_handler = XSetErrorHandler(probe_error_handler);
    g_handler_installed = true;
  }
  for (auto& slot : g_probe_displays) {
    Display* empty = nullptr;
    if (slot.compare_exchange_strong(empty, display)) return true;
  }
  return false;
}

void unregister_probe_display(Display* display) {
  for (auto& slot : g_probe_displays) {
    Display* expected = display;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

bool session_is_wayland() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type != nullptr && std::string_view(type) == "wayland") return true;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland != nullptr && *wayland != '\0';
}

}  // namespace

Display* open_x11_probe_display() {
  const char* name = std::getenv("DISPLAY");
  if (session_is_wayland() || name == nullptr || *name == '\0') return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  if (!register_probe_display(display)) {
    XCloseDisplay(display);
    return nullptr;
  }
  return display;
}

void close_x11_probe_display(Display* display) {
  if (display == nullptr) return;
  unregister_probe_display(display);
  XCloseDisplay(display);
}

std::optional<std::vector<unsigned long>> x11_property_items(Display* display, Window window, Atom property,
                                                             Atom type, long max_items) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, max_items, False, type, &actual_type,
                                        &actual_format, &count, &after, &data);
  std::optional<std::vector<unsigned long>> items;
  if (status == Success && actual_type == type && actual_format == 32 && data != nullptr) {
    // Xlib hands 32-bit items back as longs.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.emplace(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

std::optional<unsigned long> x11_first_item(Display* display, Window window, Atom property, Atom type) {
  auto items = x11_property_items(display, window, property, type, 1);
  if (!items || items->empty()) return std::nullopt;
  return items->front();
}

}  // namespace quillory::platform::detail
