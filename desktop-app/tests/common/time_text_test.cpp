#include "common/time_text.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace quillory::common {
namespace {

using namespace std::chrono;

system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s,
                            nanoseconds fraction = nanoseconds{0}) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + fraction;
}

TEST(TimeText, FormatsUtcWithTheFewestExactFractionDigits) {
  const struct {
    system_clock::time_point time;
    const char* text;
  } cases[] = {
      {at(2026, 12, 17, 18, 19, 0), "2026-12-17T18:19:00+00:00"},
      {at(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00+00:00"},
      {at(2026, 1, 2, 3, 4, 5, milliseconds{250}), "2026-01-02T03:04:05.250+00:00"},
      {at(2026, 1, 2, 3, 4, 5, microseconds{1}), "2026-01-02T03:04:05.000001+00:00"},
      {at(2026, 1, 2, 3, 4, 5, microseconds{123450}), "2026-01-02T03:04:05.123450+00:00"},
      {at(2026, 1, 2, 3, 4, 5, nanoseconds{999999999}), "2026-01-02T03:04:05.999999999+00:00"},
      {at(2024, 2, 29, 23, 59, 59), "2024-02-29T23:59:59+00:00"},
      {at(1969, 12, 31, 23, 59, 59, milliseconds{500}), "1969-12-31T23:59:59.500+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_utc_time(c.time), c.text);
    auto back = parse_rfc3339(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(*back, c.time) << c.text;
  }
}

TEST(TimeText, ParsesOffsetsAndLowerCase) {
  const struct {
    const char* text;
    system_clock::time_point time;
  } cases[] = {
      {"2026-12-17T18:19:00Z", at(2026, 12, 17, 18, 19, 0)},
      {"2026-12-17t18:19:00z", at(2026, 12, 17, 18, 19, 0)},
      {"2026-12-17T20:19:00+02:00", at(2026, 12, 17, 18, 19, 0)},
      {"2026-12-17T13:49:00-04:30", at(2026, 12, 17, 18, 19, 0)},
      {"2026-01-01T00:30:00+01:00", at(2025, 12, 31, 23, 30, 0)},
      {"2026-12-17T18:19:00-00:00", at(2026, 12, 17, 18, 19, 0)},
      {"2026-12-17T18:19:00.5Z", at(2026, 12, 17, 18, 19, 0, milliseconds{500})},
      {"2026-12-17T18:19:00.123456789+00:00", at(2026, 12, 17, 18, 19, 0, nanoseconds{123456789})},
  };
  for (const auto& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().text();
    EXPECT_EQ(*parsed, c.time) << c.text;
  }
}

TEST(TimeText, RefusesImpossibleOrMalformedText) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"2026-02-30T00:00:00Z", "time_text_invalid:date"},
      {"2025-02-29T00:00:00Z", "time_text_invalid:date"},
      {"2026-13-01T00:00:00Z", "time_text_invalid:date"},
      {"2026-00-10T00:00:00Z", "time_text_invalid:date"},
      {"2026-12-17T24:00:00Z", "time_text_invalid:time"},
      {"2026-12-17T23:60:00Z", "time_text_invalid:time"},
      {"2026-12-17T23:59:60Z", "time_text_invalid:time"},
      {"2026-12-17T18:19:00", "time_text_invalid:offset"},
      {"2026-12-17T18:19:00+0200", "time_text_invalid:offset"},
      {"2026-12-17T18:19:00+24:00", "time_text_invalid:offset"},
      {"2026-12-17T18:19:00.Z", "time_text_invalid:fraction"},
      {"2026-12-17T18:19:00.1234567890Z", "time_text_invalid:fraction"},
      {"2026-12-17 18:19:00Z", "time_text_invalid:shape"},
      {"2026-12-17T18:19Z", "time_text_invalid:shape"},
      {"2026-12-17T18:19:00Z ", "time_text_invalid:shape"},
      {"26-12-17T18:19:00Z", "time_text_invalid:shape"},
      {"", "time_text_invalid:shape"},
      {"9999-12-31T23:59:59Z", "time_text_invalid:range"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().text(), c.error) << c.text;
  }
}

TEST(TimeText, NowComesFromTheProcessClock) {
  platform::FakeClock fake(at(2026, 5, 6, 7, 8, 9));
  platform::ScopedClockOverride scoped(fake);
  EXPECT_EQ(utc_now_text(), "2026-05-06T07:08:09+00:00");
}

}  // namespace
}  // namespace quillory::common
