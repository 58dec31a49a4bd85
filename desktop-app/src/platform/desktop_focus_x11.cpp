#include "platform/desktop_focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <array>

#include "platform/detail/x11_display.h"

namespace quillory::platform {

FocusProbe::~FocusProbe() = default;

namespace {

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
    detail::close_x11_probe_display(display_);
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

  std::optional<Window> window_property(Window window, Atom property, Atom type) {
    auto value = detail::x11_first_item(display_, window, property, type);
    if (!value) return std::nullopt;
    return static_cast<Window>(*value);
  }
  std::optional<unsigned long> cardinal_property(Window window, Atom property) {
    return detail::x11_first_item(display_, window, property, XA_CARDINAL);
  }

  Display* display_;
  Window root_;
  Atom active_window_atom_ = None;
  Atom pid_atom_ = None;
  bool barriers_supported_ = false;
  std::array<PointerBarrier, 4> barriers_{};
  std::optional<ScreenRect> clip_;
};

}  // namespace

std::unique_ptr<FocusProbe> open_desktop_focus_probe() {
  Display* display = detail::open_x11_probe_display();
  if (display == nullptr) return std::make_unique<UnknownFocusProbe>();
  return std::make_unique<X11FocusProbe>(display);
}

}  // namespace quillory::platform
