#pragma once
// The desktop's keyboard focus and the pointer confinement, as the play-focus watch needs them.
// The Windows focus and capture queries map to the X11 window manager's _NET_ACTIVE_WINDOW and
// the window's _NET_WM_PID; the pointer capture is a pointer button held down while the game's
// window is active (X11's implicit grab); the cursor clip is four XFixes pointer barriers around
// the rectangle. On Wayland, or without a display, the probe cannot tell: it answers unknown
// and never confines the pointer.
#include <cstdint>
#include <memory>
#include <optional>

namespace quillory::platform {

// A screen rectangle; right and bottom are exclusive.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

enum class FocusOwner { unknown, game, other };

struct FocusReading {
  FocusOwner focus = FocusOwner::unknown;
  // The client area of the game's window holding the pointer capture, when there is one.
  std::optional<ScreenRect> capture_target;
};

class FocusProbe {
 public:
  virtual ~FocusProbe();
  // Who holds the keyboard focus: the process `game_pid`, another, or unknown.
  virtual FocusReading read(std::uint32_t game_pid) = 0;
  // The current pointer confinement, when the probe can tell.
  virtual std::optional<ScreenRect> current_clip() = 0;
  // Confines the pointer to `rect`; false when the desktop refused.
  virtual bool clip_cursor(const ScreenRect& rect) = 0;
  // Lifts the confinement this probe set.
  virtual void release_cursor_clip() = 0;
};

// The probe of this session's desktop: X11 when the session's display is X11, otherwise one
// that answers unknown.
std::unique_ptr<FocusProbe> open_desktop_focus_probe();

}  // namespace quillory::platform
