// The stall report: one product event in the outbox per stall, with what the project's Blender
// slots show while a Blender step is open.

#include "director/turn_stall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "blender_agent/slot_registry.h"
#include "director/consumer_state_fixture.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;

class TurnStall : public testing::ConsumerState {
 protected:
  void SetUp() override {
    ConsumerState::SetUp();
    blender_agent::blender_slot_registry().clear_for_tests();
    state_.product_event_target = db_;
  }
  void TearDown() override {
    blender_agent::blender_slot_registry().clear_for_tests();
    ConsumerState::TearDown();
  }

  // A slot of the game that has run for 4,000 ms and, with `idle_ms`, has been idle that long.
  void blender_slot(std::optional<std::int64_t> idle_ms) {
    auto slot = blender_agent::blender_slot_registry().slot(game().path(), "turn");
    std::lock_guard guard(slot->run_mutex);
    slot->started = clock_.now() - 4'000ms;
    slot->idle = idle_ms.has_value();
    if (idle_ms) slot->idle_since = clock_.now() - std::chrono::milliseconds(*idle_ms);
  }

  platform::FakeClock clock_;
  platform::ScopedClockOverride use_clock_{clock_};
};

TEST_F(TurnStall, BlenderStepsReportWhetherTheSlotStillWorks) {
  const nlohmann::json blender = {{"activeItemTool", "blender_model"}, {"activeItemAgeMs", 777}, {"silentForMs", 90000}};
  struct Case {
    std::string name;
    std::optional<std::optional<std::int64_t>> slot;  // none: no slot; inner none: busy
    nlohmann::json working;
    nlohmann::json step_elapsed;
  };
  const Case cases[] = {
      {"idle 59,999 ms", std::optional<std::int64_t>(59'999), true, 4'000},
      {"idle 60,000 ms", std::optional<std::int64_t>(60'000), false, 4'000},
      {"busy", std::optional<std::int64_t>(), nullptr, 4'000},
      {"no slot", std::nullopt, nullptr, 777},
  };
  for (const auto& c : cases) {
    blender_agent::blender_slot_registry().clear_for_tests();
    if (c.slot) blender_slot(*c.slot);
    check_turn_stall(state_, 45'000, blender);
    const auto recorded = events("desktop.director_turn_stalled");
    ASSERT_FALSE(recorded.empty()) << c.name;
    const nlohmann::json expected = {{"afterMs", 45'000},
                                     {"ownAi", "claude"},
                                     {"silence", blender},
                                     {"stepElapsedMs", c.step_elapsed},
                                     {"working", c.working}};
    EXPECT_EQ(recorded.back(), expected) << c.name;
  }
  EXPECT_EQ(events("desktop.director_turn_stalled").size(), 4u);
  EXPECT_EQ(state_.changes, 0u);
}

TEST_F(TurnStall, OtherStepsReportTheirAge) {
  blender_slot(1'000);  // not asked for: the open step is no Blender tool
  struct Case {
    nlohmann::json silence;
    nlohmann::json step_elapsed;
  };
  const Case cases[] = {
      {{{"activeItemTool", "read_file"}, {"activeItemAgeMs", 1200}}, 1200},
      {{{"activeItemTool", "read_file"}}, nullptr},
      {{{"activeItemTool", "read_file"}, {"activeItemAgeMs", -5}}, nullptr},
      {{{"activeItemAgeMs", 3}}, 3},
      {{{"activeItemTool", 7}, {"activeItemAgeMs", 3}}, 3},
      {nlohmann::json::object(), nullptr},
  };
  for (const auto& c : cases) {
    check_turn_stall(state_, 30'000, c.silence);
    const auto recorded = events("desktop.director_turn_stalled");
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back()["stepElapsedMs"], c.step_elapsed) << c.silence.dump();
    EXPECT_EQ(recorded.back()["working"], nullptr) << c.silence.dump();
  }
}

TEST_F(TurnStall, NothingIsRecordedWithoutATarget) {
  state_.product_event_target.reset();
  check_turn_stall(state_, 30'000, {{"activeItemTool", "blender_model"}});
  EXPECT_TRUE(events("desktop.director_turn_stalled").empty());
}

}  // namespace
}  // namespace quillory::director
