#include "director/turn_asks.h"

#include <gtest/gtest.h>

#include "director/turn_output_fixture.h"
#include "testing/coordinator_emit/coordinator_emit.h"

namespace quillory::director {
namespace {

namespace emit = quillory::testing::coordinator_emit;
using turn_records::CoordinatorAskQuestionEnvelope;

AskEvent ask(std::string request_id, std::string question) {
  CoordinatorAskQuestionEnvelope asked;
  asked.key = "q1";
  asked.question = std::move(question);
  return AskEvent{std::move(request_id), {asked}, ""};
}

class TurnAsks : public testing::TurnOutputTest {
 protected:
  void SetUp() override {
    TurnOutputTest::SetUp();
    install_ask_posted_hook([this] { ++hook_calls_; });
  }
  int hook_calls_ = 0;
};

TEST_F(TurnAsks, ARepeatedRequestRewritesItsMessageWithoutTheHook) {
  handle_coordinator_ask(state_, ask("r1", "Which size?"));
  EXPECT_EQ(hook_calls_, 1);
  handle_coordinator_ask(state_, ask("r1", "Which colour?"));
  EXPECT_EQ(hook_calls_, 1);

  auto rows = messages();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].role, "system");
  EXPECT_EQ(rows[0].revision, 1);
  EXPECT_EQ(rows[0].content,
            R"(QUILLORY_ASK:{"questions":[{"detail":null,"header":null,"key":"q1","options":[],"question":"Which colour?"}],"requestId":"r1"})");
  EXPECT_EQ(state_.changes, 2u);

  handle_coordinator_ask(state_, ask("r2", "Which speed?"));
  EXPECT_EQ(hook_calls_, 2);
  rows = messages();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(state_.ask_messages.size(), 2u);
  EXPECT_EQ(state_.changes, 3u);
}

TEST_F(TurnAsks, AnIntegerRequestIdIsCarriedAsDecimalText) {
  const emit::TurnIds ids{chat_id_, state_.turn.turn_key};
  CoordinatorEnvelopeStream stream(ids.chat_id, ids.operation_id);
  const std::string line = emit::ask(ids, 1, -17, emit::Json::array({{{"key", "k"}, {"question", "Go?"}}})).body();
  auto event = dispatch_coordinator_envelope(stream, CoordinatorLine{CoordinatorLineForm::complete, line});
  ASSERT_TRUE(std::holds_alternative<AskEvent>(event)) << stream.refusal.value_or("");

  handle_coordinator_ask(state_, std::get<AskEvent>(event));
  const auto rows = messages();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].content.find(R"("requestId":"-17")"), std::string::npos) << rows[0].content;
  EXPECT_TRUE(state_.ask_messages.contains("-17"));
}

TEST_F(TurnAsks, AFailedWriteIsLoggedAndTheAskTriedAgainLater) {
  TurnOutputState lost = make_state("chat-that-is-not-there");
  ::testing::internal::CaptureStderr();
  handle_coordinator_ask(lost, ask("r1", "Which size?"));
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged, "director_ask_not_posted:chat_not_found\n");
  EXPECT_EQ(hook_calls_, 0);
  EXPECT_TRUE(lost.ask_messages.empty());
  EXPECT_EQ(lost.changes, 0u);

  // A rewrite whose message went meanwhile is logged the same way.
  handle_coordinator_ask(state_, ask("r1", "Which size?"));
  {
    auto connection = open();
    ASSERT_TRUE(local_state::execute_statement(connection, "DELETE FROM messages WHERE chat_id=?1", {chat_id_}));
  }
  ::testing::internal::CaptureStderr();
  handle_coordinator_ask(state_, ask("r1", "Which colour?"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "director_ask_not_posted:message_not_found\n");
  EXPECT_EQ(state_.changes, 1u);
}

TEST_F(TurnAsks, AStoppedTurnPostsNothingAndLogsNothing) {
  stop();
  ::testing::internal::CaptureStderr();
  handle_coordinator_ask(state_, ask("r1", "Which size?"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(state_.ask_messages.empty());
  EXPECT_EQ(hook_calls_, 0);
  EXPECT_EQ(state_.changes, 0u);
}

TEST_F(TurnAsks, TheFirstInstalledHookStays) {
  int later_calls = 0;
  install_ask_posted_hook([&] { ++later_calls; });
  handle_coordinator_ask(state_, ask("r1", "Which size?"));
  EXPECT_EQ(hook_calls_, 1);
  EXPECT_EQ(later_calls, 0);

  // Without a hook the ask is still posted.
  reset_ask_posted_hook_for_tests();
  handle_coordinator_ask(state_, ask("r2", "Which speed?"));
  EXPECT_EQ(messages().size(), 2u);
}

}  // namespace
}  // namespace quillory::director
