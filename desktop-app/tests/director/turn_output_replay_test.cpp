// The happy scenario of the coordinator's stream, read through the stream acceptance and handed
// to the one handler of the turn's output the way the turn body hands it over, line by line with
// a text write after each line.

#include <gtest/gtest.h>

#include <filesystem>

#include "director/assistant_text.h"
#include "director/coordinator_stream.h"
#include "director/turn_asks.h"
#include "director/turn_output_events.h"
#include "director/turn_output_fixture.h"
#include "director/turn_tool_events.h"
#include "local_state/chats.h"
#include "support/product_events.h"
#include "platform/clock.h"
#include "testing/coordinator_emit/coordinator_emit.h"

namespace quillory::director {
namespace {

namespace emit = quillory::testing::coordinator_emit;
using namespace std::chrono_literals;

class TurnOutputReplay : public testing::TurnOutputTest {};

TEST_F(TurnOutputReplay, TheHappyScenarioLeavesExactlyTheExpectedChat) {
  platform::FakeClock clock;
  platform::ScopedClockOverride clock_override(clock);
  int hook_calls = 0;
  install_ask_posted_hook([&] { ++hook_calls; });
  state_.product_event_target = db_path_;

  const emit::TurnIds ids{chat_id_, state_.turn.turn_key};
  auto scenario =
      emit::read_scenario((std::filesystem::path(emit::scenario_folder()) / "happy_every_kind.scenario").string(), ids);
  ASSERT_TRUE(scenario) << scenario.error().text();

  CoordinatorEnvelopeStream stream(ids.chat_id, ids.operation_id);
  for (const auto& step : scenario->steps) {
    if (step.kind != emit::ScenarioStep::Kind::stdout_line) continue;
    std::string_view bytes = step.bytes;
    ASSERT_TRUE(bytes.ends_with('\n'));
    bytes.remove_suffix(1);
    const auto event = dispatch_coordinator_envelope(stream, CoordinatorLine{CoordinatorLineForm::complete, bytes});
    apply_turn_output_event(state_, event);
    ASSERT_TRUE(apply_assistant_text(state_, clock.now()));
    clock.advance(1ms);
  }
  ASSERT_TRUE(finish_coordinator_envelopes(stream)) << stream.refusal.value_or("");
  ASSERT_TRUE(apply_assistant_text(state_, clock.now()));

  const auto rows = messages();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].role, "assistant");
  EXPECT_EQ(rows[0].content, "Working on it");
  EXPECT_EQ(rows[0].revision, 0);
  EXPECT_EQ(rows[1].role, "system");
  EXPECT_EQ(rows[1].content,
            R"(QUILLORY_ACTION:{"agent":{"role":"builder","steps":3},"callId":"call-1","exitCode":0,"output":"ok","status":"done","tool":"edit_file"})");
  EXPECT_EQ(rows[1].revision, 1);
  EXPECT_EQ(rows[2].role, "system");
  EXPECT_EQ(
      rows[2].content,
      R"(QUILLORY_ASK:{"questions":[{"detail":null,"header":null,"key":"size","options":[{"description":"","label":"Small"}],"question":"Which size?"}],"requestId":"17"})");
  EXPECT_EQ(rows[2].revision, 0);
  EXPECT_EQ(hook_calls, 1);
  // Three chat messages (the step twice), the thread id and the usage record.
  EXPECT_EQ(state_.changes, 6u);
  auto connection = open();
  auto chat = local_state::get_chat(connection, chat_id_);
  ASSERT_TRUE(chat && *chat);
  EXPECT_EQ((*chat)->app_server_thread_id, "thread-1");
  EXPECT_EQ(test_support::queued_product_events(db_path_, "desktop.director_turn_stalled").size(), 1u);
  EXPECT_EQ(role_of_call(state_.turn.turn_key, "call-1"), "builder");
}

}  // namespace
}  // namespace quillory::director
