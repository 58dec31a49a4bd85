// The process-wide Blender slot table: one slot per folder and owner, made once.

#include "blender_agent/slot_registry.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace quillory::blender_agent {
namespace {

TEST(BlenderSlotRegistry, MakesOneSlotPerKeyAndSelectsInKeyOrder) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  BlenderSlotRegistry registry;
  auto first = registry.slot("/games/b", "turn-1");
  EXPECT_EQ(registry.slot("/games/b", "turn-1"), first);
  EXPECT_EQ(first->started, clock.now());
  EXPECT_EQ(first->started_at_ms, 1'767'225'600'000u);
  EXPECT_FALSE(first->idle);
  registry.slot("/games/a", "turn-2");
  registry.slot("/games/b", "turn-0");

  auto all = registry.select([](const BlenderSlotKey&) { return true; });
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].key, BlenderSlotKey("/games/a", "turn-2"));
  EXPECT_EQ(all[1].key, BlenderSlotKey("/games/b", "turn-0"));
  EXPECT_EQ(all[2].key, BlenderSlotKey("/games/b", "turn-1"));
  EXPECT_EQ(all[2].slot, first);

  auto b = registry.select([](const BlenderSlotKey& key) { return key.first == "/games/b"; });
  EXPECT_EQ(b.size(), 2u);
  registry.clear_for_tests();
  EXPECT_TRUE(registry.select([](const BlenderSlotKey&) { return true; }).empty());
  EXPECT_EQ(&blender_slot_registry(), &blender_slot_registry());
}

}  // namespace
}  // namespace quillory::blender_agent
