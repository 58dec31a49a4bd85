#pragma once
// RFC 3339 time text: one writer (always UTC) and one reader (any offset).

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillory::common {

// "2026-12-17T18:19:00+00:00": UTC, whole seconds always; a fraction only when non-zero, with
// the fewest of 3, 6 or 9 digits that hold it exactly ("...:00.250+00:00").
std::string format_utc_time(std::chrono::system_clock::time_point time);

// Reads "YYYY-MM-DDTHH:MM:SS[.F]" followed by "Z" or "+HH:MM" / "-HH:MM"; 'T' and 'Z' may be
// lower-case; F is 1 to 9 digits. Impossible dates and times (Feb 30, hour 24, second 60) and
// times outside what the clock holds fail with "time_text_invalid:<what>".
Result<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

// The current wall time (through platform::clock()) as format_utc_time writes it.
std::string utc_now_text();

}  // namespace quillory::common
