#include "platform/clock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "platform/random.h"

namespace quillory::platform {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, SleepsAdvanceAtOnceAndAreRecorded) {
  FakeClock fake(std::chrono::sys_days{std::chrono::year{2026} / 3 / 4});
  const auto steady_start = fake.now();
  const auto wall_start = fake.wall_now();
  fake.sleep_for(12s);
  fake.sleep_for(250ms);
  fake.sleep_for(-5ms);
  fake.advance(1h);
  EXPECT_EQ(fake.now() - steady_start, 1h + 12s + 250ms);
  EXPECT_EQ(fake.wall_now() - wall_start, 1h + 12s + 250ms);
  EXPECT_EQ(fake.sleeps(), (std::vector<std::chrono::milliseconds>{12s, 250ms, 0ms}));
  EXPECT_EQ(fake.total_slept(), 12s + 250ms);

  fake.set_wall_now(wall_start);
  EXPECT_EQ(fake.wall_now(), wall_start);
  EXPECT_EQ(fake.now() - steady_start, 1h + 12s + 250ms);
}

TEST(FakeClock, OverridesNestAndRestore) {
  Clock& real = clock();
  {
    FakeClock outer;
    ScopedClockOverride outer_scope(outer);
    EXPECT_EQ(&clock(), &outer);
    {
      FakeClock inner;
      ScopedClockOverride inner_scope(inner);
      clock().sleep_for(3s);
      EXPECT_EQ(inner.total_slept(), 3s);
      EXPECT_EQ(outer.total_slept(), 0s);
    }
    EXPECT_EQ(&clock(), &outer);
  }
  EXPECT_EQ(&clock(), &real);
  const auto before = clock().now();
  clock().sleep_for(-1s);  // never blocks
  EXPECT_GE(clock().now(), before);
}

TEST(Random, FillsTheWholeBuffer) {
  // 64 bytes of zeros from a working source has a chance of 2^-512.
  std::array<std::byte, 64> first{};
  std::array<std::byte, 64> second{};
  ASSERT_TRUE(fill_random(first).has_value());
  ASSERT_TRUE(fill_random(second).has_value());
  EXPECT_NE(first, (std::array<std::byte, 64>{}));
  EXPECT_NE(first, second);
  EXPECT_TRUE(fill_random(std::span<std::byte>{}).has_value());
}

}  // namespace
}  // namespace quillory::platform
