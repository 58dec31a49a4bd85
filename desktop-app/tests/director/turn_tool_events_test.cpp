#include "director/turn_tool_events.h"

#include <gtest/gtest.h>

#include "stage_host/project_path_locks.h"
#include "director/turn_output_fixture.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
using turn_records::AgentActivity;
using turn_records::CoordinatorToolCall;
using turn_records::ToolCallStatus;
using turn_records::ToolPicture;

CoordinatorToolCall call(std::string id, std::string tool, ToolCallStatus status) {
  CoordinatorToolCall event;
  event.call_id = std::move(id);
  event.tool = std::move(tool);
  event.status = status;
  return event;
}

CoordinatorToolCall sub_agent(std::string id, std::string role, ToolCallStatus status) {
  CoordinatorToolCall event = call(std::move(id), "task", status);
  event.agent = AgentActivity{};
  event.agent->role = std::move(role);
  return event;
}

class TurnToolEvents : public testing::TurnOutputTest {};

TEST_F(TurnToolEvents, ThreeEventsOfOneCallMakeOneMessageRewrittenTwice) {
  CoordinatorToolCall event = call("call-1", "edit_file", ToolCallStatus::running);
  apply_tool_event(state_, event);
  event.detail = "halfway";
  apply_tool_event(state_, event);
  event.status = ToolCallStatus::done;
  event.output = "ok";
  apply_tool_event(state_, event);

  const auto rows = messages();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].role, "system");
  EXPECT_EQ(rows[0].revision, 2);
  EXPECT_EQ(rows[0].content, turn_records::format_coordinator_action_message(event));
  EXPECT_EQ(state_.changes, 3u);
  EXPECT_EQ(state_.tool_messages.at("call-1"), rows[0].id);
  ASSERT_TRUE(state_.live_tool_records.contains("call-1"));
  EXPECT_EQ(state_.live_tool_records.at("call-1").status, ToolCallStatus::done);
}

TEST_F(TurnToolEvents, FirstAppToolComesFromTheAppsOwnServers) {
  struct Case {
    std::vector<std::string> tools;
    std::optional<std::string> first;
  };
  const Case cases[] = {
      {{"mcp__quillory_stage__run_game"}, "run_game"},
      {{"mcp__quillory_stage__"}, std::nullopt},
      {{"mcp__other__run_game"}, std::nullopt},
      {{"mcp__quillory_stage"}, std::nullopt},
      {{"edit_file", "mcp__quillory_stage__run_game", "mcp__quillory_editor__screenshot"}, "run_game"},
      {{"mcp__quillory_a__b__c"}, "b__c"},
  };
  for (const auto& c : cases) {
    TurnOutputState state = make_state(chat_id_);
    int n = 0;
    for (const auto& tool : c.tools) apply_tool_event(state, call("c" + std::to_string(n++), tool, ToolCallStatus::running));
    EXPECT_EQ(state.first_app_tool, c.first) << c.tools.front();
  }
}

TEST_F(TurnToolEvents, BookkeepingStepsGetAMessageButNoLiveRecordAndNoFirstAction) {
  register_turn_timing(state_.turn.turn_key);
  apply_tool_event(state_, call("plan-1", "engine_plan", ToolCallStatus::done));
  EXPECT_FALSE(turn_timing(state_.turn.turn_key)->first_action);
  EXPECT_FALSE(state_.first_action_seen);
  EXPECT_TRUE(state_.live_tool_records.empty());
  EXPECT_EQ(messages().size(), 1u);

  apply_tool_event(state_, call("call-1", "edit_file", ToolCallStatus::running));
  const auto stamped = turn_timing(state_.turn.turn_key)->first_action;
  ASSERT_TRUE(stamped);
  EXPECT_TRUE(state_.live_tool_records.contains("call-1"));

  // Only the first action of the turn stamps.
  apply_tool_event(state_, call("call-2", "edit_file", ToolCallStatus::running));
  EXPECT_EQ(turn_timing(state_.turn.turn_key)->first_action, stamped);
}

TEST_F(TurnToolEvents, AFinishedSubAgentReleasesItsClaimsAndACommandDoesNot) {
  const std::string space = (folder_ / "claims").string();
  const std::string turn_holder = "turn-" + state_.turn.turn_key;
  const auto claim = [&](const std::string& path, const std::string& key, std::optional<std::string> tag) {
    return stage_host::acquire_project_path_locks(space, {path}, stage_host::PathLockHolder{key, chat_id_, "the builder agent", "agent", tag, nullptr},
                                      {}, 0s, [] { return false; });
  };
  ASSERT_TRUE(claim("a.gd", turn_holder, "agent-1"));
  ASSERT_TRUE(claim("b.gd", turn_holder, "cmd-1"));

  CoordinatorToolCall command = call("cmd-1", "shell", ToolCallStatus::done);
  command.agent = AgentActivity{.is_command = true, .role = "runner"};
  apply_tool_event(state_, command);
  EXPECT_FALSE(claim("b.gd", "turn-other", std::nullopt)) << "a command keeps what its call holds";
  EXPECT_EQ(role_of_call(state_.turn.turn_key, "cmd-1"), std::nullopt);

  apply_tool_event(state_, sub_agent("agent-1", "builder", ToolCallStatus::running));
  EXPECT_FALSE(claim("a.gd", "turn-other", std::nullopt));
  apply_tool_event(state_, sub_agent("agent-1", "builder", ToolCallStatus::done));
  EXPECT_TRUE(claim("a.gd", "turn-other", std::nullopt));
  EXPECT_EQ(role_of_call(state_.turn.turn_key, "agent-1"), "builder");
}

TEST_F(TurnToolEvents, TheAgentTreeKeepsAtMost8192CallsPerTurn) {
  const std::string& turn = state_.turn.turn_key;
  for (std::size_t i = 0; i < kMaxAgentCallsPerTurn; ++i) {
    record_agent_call(turn, "c" + std::to_string(i), std::nullopt, std::nullopt);
  }
  CoordinatorToolCall late = sub_agent("late", "builder", ToolCallStatus::running);
  late.parent_call_id = "c0";
  apply_tool_event(state_, late);
  EXPECT_EQ(role_of_call(turn, "late"), std::nullopt);
  EXPECT_TRUE(ancestors_of_call(turn, "late").empty());
  EXPECT_EQ(messages().size(), 1u) << "the step is still shown";

  CoordinatorToolCall known = sub_agent("c5", "tester", ToolCallStatus::running);
  known.parent_call_id = "c4";
  apply_tool_event(state_, known);
  EXPECT_EQ(role_of_call(turn, "c5"), "tester");
  EXPECT_EQ(ancestors_of_call(turn, "c5"), std::vector<std::string>{"c4"});
}

TEST_F(TurnToolEvents, AQueuedPictureIsAttachedOnceAndKeptByLaterRecords) {
  const ToolPicture picture{std::string(64, 'a'), 640, 360};
  stage_host::queue_chat_picture(chat_id_, "screenshot", picture);
  stage_host::queue_chat_picture("another-chat", "screenshot", ToolPicture{std::string(64, 'b'), 1, 1});

  CoordinatorToolCall shot = call("shot-1", "mcp__quillory_stage__screenshot", ToolCallStatus::running);
  apply_tool_event(state_, shot);
  EXPECT_EQ(messages()[0].content, turn_records::format_coordinator_action_message(shot));

  shot.status = ToolCallStatus::done;
  apply_tool_event(state_, shot);
  EXPECT_EQ(messages()[0].content, turn_records::format_coordinator_action_message(shot, picture));
  // A later record of the call keeps its picture; the queue gave it away once.
  shot.detail = "again";
  apply_tool_event(state_, shot);
  EXPECT_EQ(messages()[0].content, turn_records::format_coordinator_action_message(shot, picture));

  apply_tool_event(state_, call("shot-2", "screenshot", ToolCallStatus::done));
  EXPECT_EQ(messages()[1].content,
            turn_records::format_coordinator_action_message(call("shot-2", "screenshot", ToolCallStatus::done)));
  EXPECT_EQ(state_.pictures.size(), 1u);
}

TEST_F(TurnToolEvents, AStopBetweenTwoEventsKeepsTheFirstRecord) {
  CoordinatorToolCall event = call("call-1", "edit_file", ToolCallStatus::running);
  apply_tool_event(state_, event);
  stop();
  event.status = ToolCallStatus::done;
  apply_tool_event(state_, event);
  apply_tool_event(state_, call("call-2", "edit_file", ToolCallStatus::running));

  const auto rows = messages();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].revision, 0);
  EXPECT_EQ(rows[0].content, turn_records::format_coordinator_action_message(call("call-1", "edit_file", ToolCallStatus::running)));
  EXPECT_EQ(state_.changes, 1u);
  // The bookkeeping goes on without the chat.
  EXPECT_EQ(state_.live_tool_records.at("call-1").status, ToolCallStatus::done);
  EXPECT_TRUE(state_.live_tool_records.contains("call-2"));
}

TEST_F(TurnToolEvents, ARefusedWriteIsTriedAgainByTheNextEvent) {
  TurnOutputState lost = make_state("chat-that-is-not-there");
  apply_tool_event(lost, call("call-1", "edit_file", ToolCallStatus::running));
  EXPECT_TRUE(lost.tool_messages.empty());
  EXPECT_EQ(lost.changes, 0u);

  // A message deleted meanwhile: the rewrite fails, the chat stays as it is.
  apply_tool_event(state_, call("call-1", "edit_file", ToolCallStatus::running));
  {
    auto connection = open();
    ASSERT_TRUE(local_state::execute_statement(connection, "DELETE FROM messages WHERE chat_id=?1", {chat_id_}));
  }
  apply_tool_event(state_, call("call-1", "edit_file", ToolCallStatus::done));
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(state_.changes, 1u);
}

TEST(AgentCalls, AncestorsWalkUpToEightCallsAndStopAtALoop) {
  reset_agent_calls_for_tests();
  record_agent_call("t", "a", std::nullopt, std::nullopt);
  for (int i = 1; i <= 12; ++i) {
    record_agent_call("t", "c" + std::to_string(i), i == 1 ? std::optional<std::string>("a") : "c" + std::to_string(i - 1),
                      std::nullopt);
  }
  EXPECT_EQ(ancestors_of_call("t", "c3"), (std::vector<std::string>{"c2", "c1", "a"}));
  EXPECT_EQ(ancestors_of_call("t", "c12").size(), kMaxCallAncestors);
  EXPECT_EQ(ancestors_of_call("t", "c12").front(), "c11");
  EXPECT_TRUE(ancestors_of_call("t", "a").empty());
  EXPECT_TRUE(ancestors_of_call("other", "c3").empty());

  record_agent_call("t", "x", std::string("y"), std::nullopt);
  record_agent_call("t", "y", std::string("z"), std::nullopt);
  record_agent_call("t", "z", std::string("x"), std::nullopt);
  EXPECT_EQ(ancestors_of_call("t", "x"), (std::vector<std::string>{"y", "z"}));
  record_agent_call("t", "self", std::string("self"), std::nullopt);
  EXPECT_TRUE(ancestors_of_call("t", "self").empty());

  remove_turn_agent_calls("t");
  EXPECT_TRUE(ancestors_of_call("t", "c3").empty());
}

TEST(AgentCalls, OwnerLabels) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "another agent"},   {"  ", "another agent"},
      {"Agent", "another agent"},        {" builder ", "the builder agent"},
      {"Test Agent", "the Test Agent"},  {"reagent", "the reagent"},
      {"level designer", "the level designer agent"},
  };
  for (const auto& [role, label] : cases) EXPECT_EQ(agent_owner_label(role), label) << role.value_or("<none>");
}

}  // namespace
}  // namespace quillory::director
