#pragma once
// The offset between this computer's clock and the Quillory service's, noted from the Date
// header of service responses, so that times the service sets are compared with a corrected
// now. Offsets of up to 2 seconds are ignored.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quillory::runtime {

using ResponseHeader = std::pair<std::string, std::string>;

// The service's time from the first "Date" header (name in any case) when it is tab and
// visible ASCII only and parses as an RFC 2822 date and time; the offset (local minus service,
// whole seconds toward zero) is then replaced. Otherwise nothing changes.
std::optional<std::chrono::system_clock::time_point> note_server_clock_offset(
    std::span<const ResponseHeader> headers);

// The current UTC time (through the clock seam) less the offset when it exceeds 2 seconds.
[[nodiscard]] std::chrono::system_clock::time_point server_clock_adjusted_now();

// The offset as last noted, in seconds.
[[nodiscard]] std::int64_t server_clock_offset_seconds();
// Tests only: back to 0.
void reset_server_clock_offset_for_tests();

// An RFC 2822 date and time ("Wed, 17 Dec 2026 10:00:00 GMT", the day name optional, zones as
// +hhmm/-hhmm, UT, GMT, Z or the North American names).
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> parse_rfc2822_time(std::string_view text);

}  // namespace quillory::runtime
