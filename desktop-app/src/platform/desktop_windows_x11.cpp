#include "platform/desktop_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/detail/x11_display.h"

namespace quillory::platform {

DesktopWindows::~DesktopWindows() = default;

namespace {

// A client list longer than this is not a real desktop's.
constexpr long kMaxClientWindows = 1L << 16;

class NoDesktopWindows final : public DesktopWindows {
 public:
  void enumerate_top_level_windows(const std::function<bool(WindowHandle)>&) override {}
  std::optional<std::uint32_t> window_process_id(WindowHandle) override { return std::nullopt; }
  std::optional<ScreenRect> client_area_on_screen(WindowHandle) override { return std::nullopt; }
};

class X11DesktopWindows final : public DesktopWindows {
 public:
  explicit X11DesktopWindows(Display* display)
      : display_(display),
        root_(DefaultRootWindow(display)),
        client_list_atom_(XInternAtom(display, "_NET_CLIENT_LIST", False)),
        pid_atom_(XInternAtom(display, "_NET_WM_PID", False)) {}
  ~X11DesktopWindows() override { detail::close_x11_probe_display(display_); }
  X11DesktopWindows(const X11DesktopWindows&) = delete;
  X11DesktopWindows& operator=(const X11DesktopWindows&) = delete;

  void enumerate_top_level_windows(const std::function<bool(WindowHandle)>& visit) override {
    std::vector<unsigned long> windows;
    if (auto clients = detail::x11_property_items(display_, root_, client_list_atom_, XA_WINDOW, kMaxClientWindows)) {
      windows = std::move(*clients);
    } else {
      Window root_return = None;
      Window parent_return = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display_, root_, &root_return, &parent_return, &children, &count) != 0 && children != nullptr) {
        windows.assign(children, children + count);
      }
      if (children != nullptr) XFree(children);
    }
    for (unsigned long window : windows) {
      if (!visit(static_cast<WindowHandle>(window))) return;
    }
  }

  std::optional<std::uint32_t> window_process_id(WindowHandle window) override {
    auto pid = detail::x11_first_item(display_, static_cast<Window>(window), pid_atom_, XA_CARDINAL);
    if (!pid || *pid == 0 || *pid > 0xFFFFFFFFUL) return std::nullopt;
    return static_cast<std::uint32_t>(*pid);
  }

  std::optional<ScreenRect> client_area_on_screen(WindowHandle window) override {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, static_cast<Window>(window), &attributes) == 0 ||
        attributes.map_state != IsViewable) {
      return std::nullopt;
    }
    int origin_x = 0;
    int origin_y = 0;
    Window ignored = None;
    if (XTranslateCoordinates(display_, static_cast<Window>(window), root_, 0, 0, &origin_x, &origin_y, &ignored) ==
        0) {
      return std::nullopt;
    }
    return ScreenRect{origin_x, origin_y, origin_x + attributes.width, origin_y + attributes.height};
  }

 private:
  Display* display_;
  Window root_;
  Atom client_list_atom_;
  Atom pid_atom_;
};

}  // namespace

std::unique_ptr<DesktopWindows> open_desktop_windows() {
  Display* display = detail::open_x11_probe_display();
  if (display == nullptr) return std::make_unique<NoDesktopWindows>();
  return std::make_unique<X11DesktopWindows>(display);
}

}  // namespace quillory::platform
