#pragma once
// Keeping the computer awake: the Linux form of marking the thread's execution state as
// "system required". logind hands out a "sleep" inhibitor as a descriptor over the system bus;
// the system does not suspend while any holder keeps its descriptor open, and closing it (or
// the holder's death) lifts the hold. The display is not held.

#include <expected>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace quillory::platform {

// Asks logind (org.freedesktop.login1 on the system bus named by DBUS_SYSTEM_BUS_ADDRESS, or
// the standard socket) for a blocking "sleep" inhibitor in the name of `who`, with `why` as
// its reason. The descriptor holds it; dropping the descriptor releases it. The error is the
// bus's own text when there is no bus, no logind, a refusal or no answer within 2 seconds.
std::expected<UniqueFd, std::string> take_sleep_inhibitor(std::string_view who, std::string_view why);

}  // namespace quillory::platform
