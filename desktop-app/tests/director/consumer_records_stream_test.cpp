// Stall, limits, thread and fact envelopes written as the coordinator writes them, accepted by
// the turn's stream and handed to their consumers in line order.

#include <gtest/gtest.h>

#include <variant>

#include "blender_agent/slot_registry.h"
#include "director/consumer_state_fixture.h"
#include "director/coordinator_stream.h"
#include "director/own_ai_usage.h"
#include "director/turn_stall.h"
#include "director/turn_thread_facts.h"
#include "local_state/settings.h"
#include "testing/coordinator_emit/coordinator_emit.h"

namespace quillory::director {
namespace {

namespace emit = quillory::testing::coordinator_emit;

class ConsumerRecordsStream : public testing::ConsumerState {
 protected:
  void SetUp() override {
    ConsumerState::SetUp();
    state_.product_event_target = db_;
    blender_agent::blender_slot_registry().clear_for_tests();
  }
};

TEST_F(ConsumerRecordsStream, EventsReachTheirConsumersInLineOrder) {
  const emit::TurnIds ids{chat_id_, "op-1"};
  const emit::Json window = {{"minutes", 300}, {"scope", "all"}, {"usedPercent", 40.0},
                             {"resetsAt", 4'000'000'000u}, {"limiting", false}};
  const std::vector<emit::EnvelopeLine> lines{
      emit::thread(ids, 1, "thread-a"),
      emit::stall(ids, 2, 61'000, {{"activeItemTool", "read_file"}, {"activeItemAgeMs", 1200}}),
      emit::fact(ids, 3, "window", "  Spring 2027 "),
      emit::limits(ids, 4, "claude", emit::Json::array({window})),
      emit::thread(ids, 5, "thread-b"),
      emit::fact(ids, 6, "release", "Steam"),
  };

  std::vector<nlohmann::json> facts;
  CoordinatorEnvelopeStream stream(ids.chat_id, ids.operation_id);
  {
    LaunchFactWorker worker([&](const std::string&, const nlohmann::json& fact) -> common::Result<void> {
      facts.push_back(fact);
      return common::ok();
    });
    for (const auto& line : lines) {
      const std::string body = line.body();
      auto event = dispatch_coordinator_envelope(stream, {CoordinatorLineForm::complete, body});
      if (auto* thread = std::get_if<ThreadEvent>(&event)) save_thread_id_early(state_, thread->thread_id);
      if (auto* stall = std::get_if<StallEvent>(&event)) check_turn_stall(state_, stall->after_ms, stall->silence);
      if (auto* limits = std::get_if<LimitsEvent>(&event)) save_own_ai_usage(state_, *limits);
      if (auto* fact = std::get_if<FactEvent>(&event)) record_launch_fact(state_, fact->fact, fact->value, worker);
    }
  }
  EXPECT_FALSE(stream.refusal) << *stream.refusal;
  EXPECT_EQ(chat().app_server_thread_id, "thread-b");
  EXPECT_EQ(state_.changes, 3u);  // two thread ids and the usage record
  EXPECT_EQ(facts, (std::vector<nlohmann::json>{{{"fact", "window"}, {"value", "Spring 2027"}},
                                                {{"fact", "release"}, {"value", "Steam"}}}));
  const auto stalls = events("desktop.director_turn_stalled");
  ASSERT_EQ(stalls.size(), 1u);
  EXPECT_EQ(stalls[0]["afterMs"], 61'000);
  EXPECT_EQ(stalls[0]["stepElapsedMs"], 1200);
  auto connection = db();
  auto usage = local_state::read_own_ai_usage_record(connection, "claude");
  ASSERT_TRUE(usage && *usage);
  EXPECT_EQ((**usage)["windows"][0]["minutes"], 300);
  EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace quillory::director
