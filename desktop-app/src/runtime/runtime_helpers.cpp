#include "runtime/runtime_helpers.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace quillory::runtime {

common::Result<WorldKind> parse_world_kind(std::string_view text) {
  if (text == "2d") return WorldKind::two_d;
  if (text == "3d") return WorldKind::three_d;
  return common::fail("world_kind_unrecognised");
}

std::string_view world_kind_text(WorldKind kind) { return kind == WorldKind::two_d ? "2d" : "3d"; }

namespace {

bool overlaps(const platform::ScreenRect& a, const platform::ScreenRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Squared distance from the point to the rectangle (0 inside), as the system's "nearest
// monitor" rule measures it.
std::int64_t distance_squared(std::int64_t x, std::int64_t y, const platform::ScreenRect& rect) {
  const std::int64_t dx = x < rect.left ? rect.left - x : (x >= rect.right ? x - (rect.right - 1) : 0);
  const std::int64_t dy = y < rect.top ? rect.top - y : (y >= rect.bottom ? y - (rect.bottom - 1) : 0);
  return dx * dx + dy * dy;
}

}  // namespace

std::optional<ScreenPoint> offscreen_cursor_point(const platform::ScreenRect& client,
                                                  std::span<const platform::ScreenRect> monitors) {
  if (client.right <= client.left || client.bottom <= client.top) return std::nullopt;
  for (const auto& monitor : monitors) {
    if (overlaps(client, monitor)) return std::nullopt;
  }
  if (monitors.empty()) return std::nullopt;
  const std::int64_t width = static_cast<std::int64_t>(client.right) - client.left;
  const std::int64_t height = static_cast<std::int64_t>(client.bottom) - client.top;
  const std::int64_t cx = client.left + width / 2;
  const std::int64_t cy = client.top + height / 2;
  const platform::ScreenRect* nearest = nullptr;
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (const auto& monitor : monitors) {
    const std::int64_t d = distance_squared(cx, cy, monitor);
    if (d < best) {
      best = d;
      nearest = &monitor;
    }
  }
  if (nearest->right <= nearest->left || nearest->bottom <= nearest->top) return std::nullopt;
  return ScreenPoint{static_cast<std::int32_t>(std::clamp<std::int64_t>(cx, nearest->left, nearest->right - 1)),
                     static_cast<std::int32_t>(std::clamp<std::int64_t>(cy, nearest->top, nearest->bottom - 1))};
}

std::optional<ScreenPoint> offscreen_window_cursor_point(platform::DesktopWindows& desktop,
                                                         platform::WindowHandle window) {
  const std::optional<platform::ScreenRect> client = desktop.client_area_on_screen(window);
  if (!client) return std::nullopt;
  const std::vector<platform::ScreenRect> monitors = platform::desktop_monitor_rects();
  return offscreen_cursor_point(*client, monitors);
}

}  // namespace quillory::runtime
