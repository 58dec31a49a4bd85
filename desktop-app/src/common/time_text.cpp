#include "common/time_text.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/clock.h"

namespace quillory::common {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// Reads exactly `count` ASCII digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool is_char(std::string_view text, std::size_t at, char lower_or_symbol) {
  if (at >= text.size()) return false;
  const char c = text[at];
  if (c == lower_or_symbol) return true;
  return lower_or_symbol >= 'a' && lower_or_symbol <= 'z' && c == lower_or_symbol - 'a' + 'A';
}

std::unexpected<ErrorText> invalid(std::string_view what) { return fail("time_text_invalid", what); }

}  // namespace

std::string format_utc_time(std::chrono::system_clock::time_point time) {
  const auto nanos = std::chrono::time_point_cast<nanoseconds>(time);
  const auto day = std::chrono::floor<std::chrono::days>(nanos);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss<nanoseconds> clock_time{nanos - day};
  const long long fraction = clock_time.subseconds().count();

  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d",
                             static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                             static_cast<unsigned>(date.day()),
                             static_cast<int>(clock_time.hours().count()),
                             static_cast<int>(clock_time.minutes().count()),
                             static_cast<int>(clock_time.seconds().count()));
  std::string out(buffer, static_cast<std::size_t>(length));
  if (fraction != 0) {
    if (fraction % 1'000'000 == 0) {
      length = std::snprintf(buffer, sizeof buffer, ".%03lld", fraction / 1'000'000);
    } else if (fraction % 1'000 == 0) {
      length = std::snprintf(buffer, sizeof buffer, ".%06lld", fraction / 1'000);
    } else {
      length = std::snprintf(buffer, sizeof buffer, ".%09lld", fraction);
    }
    out.append(buffer, static_cast<std::size_t>(length));
  }
  out.append("+00:00");
  return out;
}

Result<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS is 19 bytes; the shortest whole text adds "Z".
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !is_char(text, 4, '-') ||
      !is_char(text, 7, '-') || !is_char(text, 10, 't') || !is_char(text, 13, ':') ||
      !is_char(text, 16, ':')) {
    return invalid("shape");
  }
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return invalid("date");
  if (*hour > 23 || *minute > 59 || *second > 59) return invalid("time");

  std::size_t at = 19;
  std::int64_t fraction_ns = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (++count > 9) return invalid("fraction");
      fraction_ns = fraction_ns * 10 + (text[at] - '0');
      ++at;
    }
    if (count == 0) return invalid("fraction");
    for (std::size_t i = count; i < 9; ++i) fraction_ns *= 10;
  }

  std::int64_t offset_seconds = 0;
  if (is_char(text, at, 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const bool behind = text[at] == '-';
    const auto offset_hour = digits(text, at + 1, 2);
    const auto offset_minute = digits(text, at + 4, 2);
    if (!offset_hour || !is_char(text, at + 3, ':') || !offset_minute) return invalid("offset");
    if (*offset_hour > 23 || *offset_minute > 59) return invalid("offset");
    offset_seconds = (*offset_hour * 3600 + *offset_minute * 60) * (behind ? -1 : 1);
    at += 6;
  } else {
    return invalid("offset");
  }
  if (at != text.size()) return invalid("shape");

  // Local time = UTC + offset. Whole seconds first, so the range check cannot overflow.
  const std::int64_t utc_seconds =
      std::int64_t{std::chrono::sys_days{date}.time_since_epoch().count()} * 86'400 +
      *hour * 3600 + *minute * 60 + *second - offset_seconds;
  using Duration = std::chrono::system_clock::duration;
  const std::int64_t lowest = std::chrono::duration_cast<seconds>(Duration::min()).count() + 1;
  const std::int64_t highest = std::chrono::duration_cast<seconds>(Duration::max()).count() - 1;
  if (utc_seconds < lowest || utc_seconds > highest) return invalid("range");
  const nanoseconds since_epoch = seconds{utc_seconds} + nanoseconds{fraction_ns};
  return std::chrono::system_clock::time_point{
      std::chrono::duration_cast<Duration>(since_epoch)};
}

std::string utc_now_text() { return format_utc_time(platform::clock().wall_now()); }

}  // namespace quillory::common
