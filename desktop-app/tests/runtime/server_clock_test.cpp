#include "runtime/server_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"

namespace quillory::runtime {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// 2026-01-01T00:00:00Z, where the fake clock starts.
constexpr const char* kLocalNow = "Thu, 01 Jan 2026 00:00:00 GMT";

class ServerClock : public ::testing::Test {
 protected:
  void SetUp() override { reset_server_clock_offset_for_tests(); }
  void TearDown() override { reset_server_clock_offset_for_tests(); }
  platform::FakeClock clock_;
  platform::ScopedClockOverride override_{clock_};

  std::optional<system_clock::time_point> note(const std::string& date) {
    const std::vector<ResponseHeader> headers{{"Content-Type", "application/json"}, {"date", date}};
    return note_server_clock_offset(headers);
  }
};

TEST_F(ServerClock, OffsetTable) {
  const auto local = clock_.wall_now();
  struct Case {
    nanoseconds local_ahead;  // how far the local clock runs ahead of the service
    std::int64_t stored;
    nanoseconds correction;  // subtracted from the local time
  };
  for (const auto& c : std::vector<Case>{{0s, 0, 0s},
                                         {2s, 2, 0s},
                                         {-2s, -2, 0s},
                                         {3s, 3, 3s},
                                         {2900ms, 2, 0s},
                                         {-2900ms, -2, 0s},
                                         {-3600s, -3600, -3600s}}) {
    // The service's Date is whole seconds: move the local clock instead.
    platform::FakeClock clock;
    clock.set_wall_now(local + c.local_ahead);
    platform::ScopedClockOverride override(clock);
    const auto service = note(kLocalNow);
    ASSERT_TRUE(service);
    EXPECT_EQ(*service, local);
    EXPECT_EQ(server_clock_offset_seconds(), c.stored);
    EXPECT_EQ(server_clock_adjusted_now(), clock.wall_now() - c.correction);
  }
}

TEST_F(ServerClock, UnusableDatesChangeNothing) {
  clock_.advance(3s);
  ASSERT_TRUE(note(kLocalNow));
  ASSERT_EQ(server_clock_offset_seconds(), 3);
  const std::vector<ResponseHeader> none{{"Server", "x"}};
  EXPECT_FALSE(note_server_clock_offset(none));
  for (const char* date : {"Thu, 01 Jan 2026 00:00:00 GMT\xC2\xA0", "Thu, 01 Jan 2026\n00:00:00 GMT", "yesterday",
                           "Thu, 31 Feb 2026 00:00:00 GMT", "Thu, 01 Foo 2026 00:00:00 GMT",
                           "Thu, 01 Jan 2026 24:00:00 GMT", "Thu, 01 Jan 2026 00:00:00", "2026-01-01T00:00:00Z", ""}) {
    EXPECT_FALSE(note(date)) << date;
  }
  EXPECT_EQ(server_clock_offset_seconds(), 3);
}

TEST_F(ServerClock, Rfc2822Forms) {
  const auto midnight = sys_days(2026y / January / 1);
  struct Case {
    const char* text;
    system_clock::time_point time;
  };
  for (const auto& c : std::vector<Case>{{"Thu, 01 Jan 2026 00:00:00 GMT", midnight},
                                         {"1 Jan 2026 00:00 +0000", midnight},
                                         {"Thu,\t01 Jan 2026 02:30:00 +0230", midnight},
                                         {"Wed, 31 Dec 2025 19:00:00 EST", midnight},
                                         {"Wed, 31 Dec 2025 16:00:00 -0800", midnight},
                                         {"thu, 01 jan 2026 00:00:00 ut", midnight}}) {
    const auto parsed = parse_rfc2822_time(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.time) << c.text;
  }
  EXPECT_FALSE(parse_rfc2822_time("Xyz, 01 Jan 2026 00:00:00 GMT"));
  EXPECT_FALSE(parse_rfc2822_time("Thu, 01 Jan 2026 00:00:00 +0060"));
}

}  // namespace
}  // namespace quillory::runtime
