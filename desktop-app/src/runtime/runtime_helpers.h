#pragma once
// Small shared operations: a project's world kind, and the point to which a window lying off
// every monitor would pull the mouse cursor.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/result.h"
#include "platform/desktop_focus.h"
#include "platform/desktop_windows.h"

namespace quillory::runtime {

enum class WorldKind : std::uint8_t { two_d = 0, three_d = 1 };

// Exactly "2d" or "3d"; anything else "world_kind_unrecognised".
[[nodiscard]] common::Result<WorldKind> parse_world_kind(std::string_view text);
[[nodiscard]] std::string_view world_kind_text(WorldKind kind);

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// For a window whose client area on screen is `client` (right and bottom exclusive): nothing
// when the area is empty or touches any of `monitors`; otherwise its centre clamped into the
// monitor nearest to it. An empty nearest monitor gives nothing (there is no point to clamp to).
[[nodiscard]] std::optional<ScreenPoint> offscreen_cursor_point(const platform::ScreenRect& client,
                                                               std::span<const platform::ScreenRect> monitors);

// The same for a top-level window of `desktop`, its client area placed over the desktop's
// monitors; nothing when the window's area cannot be read. Reads the monitors through GDK: call
// it on the thread that runs GDK.
[[nodiscard]] std::optional<ScreenPoint> offscreen_window_cursor_point(platform::DesktopWindows& desktop,
                                                                      platform::WindowHandle window);

}  // namespace quillory::runtime
