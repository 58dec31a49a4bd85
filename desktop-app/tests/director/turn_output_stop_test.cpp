// A stop taken while the consumers of a turn's output write on another thread: whatever the
// chat holds when the stop returns is all it ever holds for that turn.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "director/assistant_text.h"
#include "director/turn_asks.h"
#include "director/turn_output_fixture.h"
#include "director/turn_tool_events.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using turn_records::CoordinatorAskQuestionEnvelope;
using turn_records::CoordinatorToolCall;
using turn_records::ToolCallStatus;

struct Seen {
  std::string role;
  std::string content;
  std::int64_t revision = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};

class TurnOutputStop : public testing::TurnOutputTest {
 protected:
  std::map<std::string, Seen> chat(const std::string& chat_id) {
    std::map<std::string, Seen> seen;
    for (const auto& row : messages(chat_id)) seen.emplace(row.id, Seen{row.role, row.content, row.revision});
    return seen;
  }
};

// Every kind of write, over and over: a step made and rewritten, an ask made and rewritten,
// a piece of text written.
void run_consumers(TurnOutputState& state) {
  CoordinatorAskQuestionEnvelope question;
  question.key = "k";
  for (int i = 0; i < 6; ++i) {
    CoordinatorToolCall step;
    step.call_id = "call-" + std::to_string(i);
    step.tool = "edit_file";
    apply_tool_event(state, step);
    append_assistant_delta(state, "piece " + std::to_string(i) + " ", static_cast<std::uint64_t>(i / 4));
    (void)apply_assistant_text(state, platform::clock().now());
    question.question = "Round " + std::to_string(i) + "?";
    handle_coordinator_ask(state, AskEvent{"ask-" + std::to_string(i / 3), {question}, ""});
    step.status = ToolCallStatus::done;
    apply_tool_event(state, step);
  }
}

TEST_F(TurnOutputStop, NothingIsWrittenAfterAStopOnAnotherThread) {
  // The stops land anywhere within the time one unstopped run takes on this machine.
  const auto started = std::chrono::steady_clock::now();
  TurnOutputState timed = make_state(make_chat());
  run_consumers(timed);
  const auto run_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_EQ(chat(timed.chat_id).size(), 6u + 2u + 2u);

  std::mt19937 random(20261218);
  std::uniform_int_distribution<long> delay_us(0, run_us.count());
  int stopped_midway = 0;
  for (int round = 0; round < 12; ++round) {
    TurnOutputState state = make_state(make_chat());
    const SharedOperationControl control = state.turn.control;
    const long delay = delay_us(random);

    std::thread consumer([&] { run_consumers(state); });
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    request_operation_stop(*control);
    const auto at_stop = chat(state.chat_id);
    consumer.join();
    const auto at_end = chat(state.chat_id);

    EXPECT_EQ(at_end, at_stop) << "round " << round << " stopped after " << delay << " us";
    // What the state believes it wrote is what the chat holds.
    std::size_t remembered = state.tool_messages.size() + state.ask_messages.size();
    for (const auto& segment : state.text_segments) remembered += segment.message_id ? 1 : 0;
    EXPECT_EQ(remembered, at_end.size()) << "round " << round;
    for (const auto& [call, id] : state.tool_messages) EXPECT_TRUE(at_end.contains(id)) << call;
    for (const auto& [request, id] : state.ask_messages) EXPECT_TRUE(at_end.contains(id)) << request;
    if (!at_end.empty() && state.live_tool_records.size() > state.tool_messages.size()) ++stopped_midway;
  }
  // The rounds are meant to race: some stop must have landed while the consumers were writing.
  EXPECT_GT(stopped_midway, 0);
}

}  // namespace
}  // namespace quillory::director
