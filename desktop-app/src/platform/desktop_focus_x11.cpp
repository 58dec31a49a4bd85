#include "platform/desktop_focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace quillory::platform {

FocusProbe::~FocusProbe() = default;

namespace {

// Xlib reports protocol errors (a window that vanished between two requests) through one
// process-wide handler whose default ends the process. Errors on the probes' own connections are
// expected and dropped; every other connection's errors go to the handler that was there before.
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

class UnknownFocusProbe final : public FocusProbe {
 public:
  FocusReading read(std::uint32_t) override { return {}; }
  std::optional<ScreenRect> current_clip() override { return std::nullopt; }
  bool clip_cursor(const ScreenRect&) override { return false; }
  void release_cursor_clip() override {}
};

class X11FocusProbe final : public FocusProbe {
 public:
  explicit X11FocusProbe(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    active_window_atom_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
    int event_base = 0;
    int error_base = 0;
    int major = 5;
    int minor = 0;
    barriers_supported_ = XFixesQueryExtension(display_, &event_base, &error_base) != 0 &&
                          XFixesQueryVersion(display_, &major, &minor) != 0 && major >= 5;
  }
  ~X11FocusProbe() override {
    release_cursor_clip();
    unregister_probe_display(display_);
    XCloseDisplay(display_);
  }
  X11FocusProbe(const X11FocusProbe&) = delete;
  X11FocusProbe& operator=(const X11FocusProbe&) = delete;

  FocusReading read(std::uint32_t game_pid) override {
    FocusReading reading;
    std::optional<Window> active = window_property(root_, active_window_atom_, XA_WINDOW);
    // A window manager that does not publish the active window leaves focus unknowable.
    if (!active) return reading;
    reading.focus = FocusOwner::other;
    if (*active == None) return reading;
    std::optional<unsigned long> pid = cardinal_property(*active, pid_atom_);
    if (!pid || *pid != game_pid) return reading;
    reading.focus = FocusOwner::game;
    Window root_return = None;
    Window child_return = None;
    int root_x = 0;
    int root_y = 0;
    int win_x = 0;
    int win_y = 0;
    unsigned int mask = 0;
    const unsigned int buttons = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
    if (XQueryPointer(display_, root_, &root_return, &child_return, &root_x, &root_y, &win_x, &win_y, &mask) == 0 ||
        (mask & buttons) == 0) {
      return reading;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, *active, &attributes) == 0 || attributes.map_state != IsViewable) {
      return reading;
    }
    int origin_x = 0;
    int origin_y = 0;
    Window ignored = None;
    if (XTranslateCoordinates(display_, *active, root_, 0, 0, &origin_x, &origin_y, &ignored) == 0) return reading;
    reading.capture_target = ScreenRect{origin_x, origin_y, origin_x + attributes.width, origin_y + attributes.height};
    return reading;
  }

  std::optional<ScreenRect> current_clip() override { return clip_; }

  bool clip_cursor(const ScreenRect& rect) override {
    if (!barriers_supported_) return false;
    remove_barriers();
    // Each edge lets the pointer move inward only.
    barriers_[0] = XFixesCreatePointerBarrier(display_, root_, rect.left, rect.top, rect.left, rect.bottom,
                                              BarrierPositiveX, 0, nullptr);
    barriers_[1] = XFixesCreatePointerBarrier(display_, root_, rect.right - 1, rect.top, rect.right - 1, rect.bottom,
                                              BarrierNegativeX, 0, nullptr);
    barriers_[2] = XFixesCreatePointerBarrier(display_, root_, rect.left, rect.top, rect.right, rect.top,
                                              BarrierPositiveY, 0, nullptr);
    barriers_[3] = XFixesCreatePointerBarrier(display_, root_, rect.left, rect.bottom - 1, rect.right, rect.bottom - 1,
                                              BarrierNegativeY, 0, nullptr);
    XSync(display_, False);
    clip_ = rect;
    return true;
  }

  void release_cursor_clip() override {
    remove_barriers();
    clip_.reset();
  }

 private:
  void remove_barriers() {
    bool removed = false;
    for (PointerBarrier& barrier : barriers_) {
      if (barrier != 0) {
        XFixesDestroyPointerBarrier(display_, barrier);
        barrier = 0;
        removed = true;
      }
    }
    if (removed) XSync(display_, False);
  }

  // One 32-bit item of a property, or none when the property is missing or of another type.
  std::optional<unsigned long> first_item(Window window, Atom property, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(display_, window, property, 0, 1, False, type, &actual_type, &actual_format,
                                    &count, &after, &data);
    std::optional<unsigned long> value;
    if (status == Success && actual_type == type && actual_format == 32 && count >= 1 && data != nullptr) {
      value = reinterpret_cast<unsigned long*>(data)[0];
    }
    if (data != nullptr) XFree(data);
    return value;
  }
  std::optional<Window> window_property(Window window, Atom property, Atom type) {
    auto value = first_item(window, property, type);
    if (!value) return std::nullopt;
    return static_cast<Window>(*value);
  }
  std::optional<unsigned long> cardinal_property(Window window, Atom property) {
    return first_item(window, property, XA_CARDINAL);
  }

  Display* display_;
  Window root_;
  Atom active_window_atom_ = None;
  Atom pid_atom_ = None;
  bool barriers_supported_ = false;
  std::array<PointerBarrier, 4> barriers_{};
  std::optional<ScreenRect> clip_;
};

bool session_is_wayland() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type != nullptr && std::string_view(type) == "wayland") return true;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland != nullptr && *wayland != '\0';
}

}  // namespace

std::unique_ptr<FocusProbe> open_desktop_focus_probe() {
  const char* name = std::getenv("DISPLAY");
  if (session_is_wayland() || name == nullptr || *name == '\0') return std::make_unique<UnknownFocusProbe>();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::make_unique<UnknownFocusProbe>();
  if (!register_probe_display(display)) {
    XCloseDisplay(display);
    return std::make_unique<UnknownFocusProbe>();
  }
  return std::make_unique<X11FocusProbe>(display);
}

}  // namespace quillory::platform
