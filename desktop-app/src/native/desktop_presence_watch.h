#pragma once
// The run side of the desktop presence watch: the body of the thread "quillory-desktop-presence"
// and the end of a watch. The record and its slot are runtime/desktop_presence.h.

#include <cstdint>
#include <memory>

#include "runtime/desktop_presence.h"

namespace quillory::native {

// Follows the watch every 200 ms (time read through platform::clock()) until it is no longer the
// armed one or has ended; then marks the thread stopped.
void run_desktop_presence_watch(std::shared_ptr<runtime::DesktopPresenceWatch> watch);

// Marks `watch` ended with `reason` and wakes its thread; false when it had ended before.
bool mark_desktop_presence_watch_ended(runtime::DesktopPresenceWatch& watch, std::uint8_t reason);

// Takes the armed watch out of the slot, marks it ended with `reason` and wakes its thread.
// Nothing happens when no watch is armed.
void end_desktop_presence_watch(std::uint8_t reason);

}  // namespace quillory::native
