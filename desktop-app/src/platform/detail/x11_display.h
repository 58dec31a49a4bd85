#pragma once
// The X11 plumbing the desktop probes share: opening the session's display with the probes'
// error handler in place, and reading 32-bit window properties. Platform-internal.
#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace quillory::platform::detail {

// The session's X11 display, or null on Wayland, without a display, or when no probe slot is
// free. Xlib protocol errors on it (a window that vanished between two requests) are dropped.
Display* open_x11_probe_display();
void close_x11_probe_display(Display* display);

// The 32-bit items of a window property of `type`; none when the property is missing or of
// another type or format.
std::optional<std::vector<unsigned long>> x11_property_items(Display* display, Window window, Atom property,
                                                             Atom type, long max_items);
// Its first item.
std::optional<unsigned long> x11_first_item(Display* display, Window window, Atom property, Atom type);

}  // namespace quillory::platform::detail
