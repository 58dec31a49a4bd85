// Director operations: the state machine, turn starts, tool claims, settlements, races and the
// start-up cancel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>

#include "common/result.h"
#include "local_state/messages.h"
#include "local_state/turn_queries.h"
#include "local_state_fixture.h"

namespace quillory::local_state::testing {
namespace {

using State = DirectorOperationState;

std::int64_t count(LocalStateConnection& connection, const std::string& sql) {
  auto statement = connection.database().prepare(sql);
  EXPECT_TRUE(statement.has_value());
  EXPECT_TRUE(*statement->step());
  return statement->column_int64(0);
}

std::string text_of(LocalStateConnection& connection, const std::string& sql) {
  auto statement = connection.database().prepare(sql);
  EXPECT_TRUE(statement.has_value());
  auto row = statement->step();
  EXPECT_TRUE(row.has_value() && *row) << sql;
  return statement->column_text(0);
}

std::string state_of(LocalStateConnection& connection, const std::string& operation_id) {
  return text_of(connection, "SELECT state FROM director_operations WHERE operation_id='" + operation_id + "'");
}

template <class T>
std::string outcome(const common::Result<T>& result) {
  if (!result) return result.error().text();
  if constexpr (std::is_same_v<T, DirectorOperationState>) {
    return std::string(director_operation_state_text(*result));
  } else if constexpr (std::is_same_v<T, bool>) {
    return *result ? "true" : "false";
  } else {
    return "ok";
  }
}

class DirectorOperationsTest : public ConnectedLocalStateTest {
 protected:
  void SetUp() override {
    ConnectedLocalStateTest::SetUp();
    chat_ = make_chat(*connection_);
  }

  // An operation of chat_ in the given state, reached through the program's own transitions.
  std::string operation_in(State state) {
    const std::string id = start_turn(db(), chat_.id);
    switch (state) {
      case State::pending: break;
      case State::cancelling: EXPECT_TRUE(request_director_operation_cancel(db(), chat_.id, id).has_value()); break;
      case State::cancelled:
        EXPECT_TRUE(request_director_operation_cancel(db(), chat_.id, id).has_value());
        EXPECT_TRUE(finish_director_operation_cancel(db(), chat_.id, id).has_value());
        break;
      case State::completed:
        EXPECT_TRUE(settle_director_turn_reply(db(), chat_.id, id, {"done"}, {}, std::nullopt, std::nullopt)
                        .has_value());
        break;
    }
    return id;
  }

  ChatRow chat_;
};

TEST_F(DirectorOperationsTest, StateMachineAcceptsAndRefusesTransitions) {
  using Action = std::function<std::string(LocalStateConnection&, const std::string&, const std::string&)>;
  const Action request = [](auto& c, auto& chat, auto& op) { return outcome(request_director_operation_cancel(c, chat, op)); };
  const Action finish = [](auto& c, auto& chat, auto& op) { return outcome(finish_director_operation_cancel(c, chat, op)); };
  const Action complete = [](auto& c, auto& chat, auto& op) { return outcome(complete_director_operation(c, chat, op)); };
  const Action reply = [](auto& c, auto& chat, auto& op) {
    return outcome(settle_director_turn_reply(c, chat, op, {"reply"}, {}, std::nullopt, std::nullopt));
  };
  const Action failure = [](auto& c, auto& chat, auto& op) {
    return outcome(settle_director_operation_failure(c, chat, op, "local_director_offline", false, 0));
  };
  struct Row {
    State from;
    const char* action_name;
    Action action;
    std::string result;
    std::string after;
  };
  const std::vector<Row> table = {
      {State::pending, "request cancel", request, "cancelling", "cancelling"},
      {State::cancelling, "request cancel", request, "cancelling", "cancelling"},
      {State::cancelled, "request cancel", request, "cancelled", "cancelled"},
      {State::completed, "request cancel", request, "completed", "completed"},
      {State::pending, "finish cancel", finish, "pending", "pending"},
      {State::cancelling, "finish cancel", finish, "cancelled", "cancelled"},
      {State::cancelled, "finish cancel", finish, "cancelled", "cancelled"},
      {State::completed, "finish cancel", finish, "completed", "completed"},
      {State::pending, "complete", complete, "ok", "completed"},
      {State::cancelling, "complete", complete, "ok", "completed"},
      {State::cancelled, "complete", complete, "director_operation_state_invalid", "cancelled"},
      {State::completed, "complete", complete, "director_operation_state_invalid", "completed"},
      {State::pending, "settle reply", reply, "true", "completed"},
      {State::cancelling, "settle reply", reply, "false", "cancelling"},
      {State::cancelled, "settle reply", reply, "false", "cancelled"},
      {State::completed, "settle reply", reply, "true", "completed"},
      {State::pending, "settle failure", failure, "true", "completed"},
      {State::cancelling, "settle failure", failure, "false", "cancelling"},
      {State::cancelled, "settle failure", failure, "false", "cancelled"},
      {State::completed, "settle failure", failure, "false", "completed"},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(std::string(director_operation_state_text(row.from)) + " / " + row.action_name);
    const std::string id = operation_in(row.from);
    const std::int64_t messages_before = count(db(), "SELECT COUNT(*) FROM messages");
    EXPECT_EQ(row.action(db(), chat_.id, id), row.result);
    EXPECT_EQ(state_of(db(), id), row.after);
    if (row.after == std::string(director_operation_state_text(row.from))) {
      EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM messages"), messages_before) << "a refused move wrote a message";
    }
    // Leave the chat free for the next row's turn.
    (void)request_director_operation_cancel(db(), chat_.id, id);
    (void)finish_director_operation_cancel(db(), chat_.id, id);
  }
  EXPECT_ERROR(finish_director_operation_cancel(db(), chat_.id, new_director_operation_id()),
               "director_operation_missing");
}

TEST_F(DirectorOperationsTest, TurnStartChecksItsInputsInOrder) {
  const std::vector<StagedAttachment> nine(9, StagedAttachment{"/s", "a.png", std::string(64, 'a'), 1, false});
  EXPECT_ERROR(record_director_turn_start(db(), chat_.id, "not-an-id", "hi", nine, DirectorTurnKind::build),
               "director_attachment_too_many");
  for (const char* bad : {"0F8B6C9E-1D2A-4B3C-8D4E-5F6A7B8C9D0E", "0f8b6c9e1d2a4b3c8d4e5f6a7b8c9d0e",
                          "{0f8b6c9e-1d2a-4b3c-8d4e-5f6a7b8c9d0e}", "0f8b6c9e-1d2a-1b3c-8d4e-5f6a7b8c9d0e"}) {
    EXPECT_ERROR(record_director_turn_start(db(), chat_.id, bad, "hi", {}, DirectorTurnKind::build),
                 "director_operation_id_invalid");
  }
  const std::string id = new_director_operation_id();
  EXPECT_ERROR(record_director_turn_start(db(), chat_.id, id, " \t\n ", {}, DirectorTurnKind::build),
               "director_message_invalid");
  EXPECT_ERROR(record_director_turn_start(db(), chat_.id, id, std::string(20'001, 'x'), {}, DirectorTurnKind::build),
               "director_message_invalid");
  EXPECT_ERROR(record_director_turn_start(db(), "chat_missing", id, "hi", {}, DirectorTurnKind::build),
               "chat_not_found");
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM director_operations"), 0);

  const std::vector<StagedAttachment> eight(8, StagedAttachment{"/s", "a.png", std::string(64, 'a'), 1, false});
  ASSERT_OK_AND_ASSIGN(prior, record_director_turn_start(db(), chat_.id, id, "  " + std::string(20'000, 'x') + "  ",
                                                          eight, DirectorTurnKind::ask));
  EXPECT_EQ(prior, State::pending);
  EXPECT_EQ(count(db(), "SELECT length(content) FROM messages WHERE role='user'"), 20'000);
  EXPECT_EQ(text_of(db(), "SELECT turn_kind FROM director_operations"), "ask");
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM message_attachments"), 8);
  EXPECT_EQ(text_of(db(), "SELECT project_filesystem_identity FROM director_operations"),
            path_policy::format_filesystem_identity(chat_.folder_filesystem_identity));
  // The same operation again.
  EXPECT_ERROR(record_director_turn_start(db(), chat_.id, id, "again", {}, DirectorTurnKind::ask),
               "director_operation_reused");
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM messages"), 1);
}

TEST_F(DirectorOperationsTest, OneActiveTurnPerChatIsKeptByTheUniqueIndex) {
  start_turn(db(), chat_.id);
  const std::int64_t messages = count(db(), "SELECT COUNT(*) FROM messages");
  EXPECT_ERROR(record_director_turn_start(db(), chat_.id, new_director_operation_id(), "second", {},
                                          DirectorTurnKind::ask),
               "director_operation_project_busy;chat=" + chat_.id);
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM messages"), messages);
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM director_operations"), 1);
  // Whatever writes the row, the index refuses a second running message turn in the chat.
  auto raw = db().database().execute_batch(
      "INSERT INTO director_operations (operation_id,chat_id,state,user_message_id,created_at) "
      "VALUES ('x','" + chat_.id + "','cancelling','msg_x','t')");
  ASSERT_FALSE(raw.has_value());
  EXPECT_TRUE(raw.error().is_unique_conflict());
  // Operations without a user message do not count.
  EXPECT_TRUE(db().database()
                  .execute_batch("INSERT INTO director_operations (operation_id,chat_id,state,created_at) "
                                 "VALUES ('y','" + chat_.id + "','pending','t')")
                  .has_value());
}

TEST_F(DirectorOperationsTest, AProjectFolderRunsAtMostThreeBuildTurns) {
  std::vector<ChatRow> others;
  for (int i = 0; i < 3; ++i) others.push_back(make_chat(db(), 7));
  const ChatRow elsewhere = make_chat(db(), 8);
  start_turn(db(), elsewhere.id);
  start_turn(db(), others[0].id);
  start_turn(db(), others[1].id);
  // Two others: a build start succeeds.
  const ChatRow fourth = make_chat(db(), 7);
  const std::string allowed = start_turn(db(), fourth.id);
  ASSERT_TRUE(request_director_operation_cancel(db(), fourth.id, allowed).has_value());
  ASSERT_TRUE(finish_director_operation_cancel(db(), fourth.id, allowed).has_value());
  start_turn(db(), others[2].id);
  // Three others on the folder: refused, naming the oldest one's chat.
  EXPECT_ERROR(record_director_turn_start(db(), chat_.id, new_director_operation_id(), "build", {},
                                          DirectorTurnKind::build),
               "director_operation_project_busy;chat=" + others[0].id);
  EXPECT_EQ(*busy_project_build_chat(db(), chat_.id), std::optional<std::string>(others[0].id));
  // Ask and video turns are not limited.
  start_turn(db(), chat_.id, DirectorTurnKind::video);
}

TEST_F(DirectorOperationsTest, AnotherChatBuildingTheSameFolderIsFound) {
  const ChatRow same_folder = make_chat(db(), 7);
  const ChatRow elsewhere = make_chat(db(), 8);
  EXPECT_EQ(*find_other_building_chat(db(), same_folder.id), std::nullopt);
  start_turn(db(), elsewhere.id);
  start_turn(db(), same_folder.id);
  // A chat's own turn does not count, and an ask turn builds nothing.
  EXPECT_EQ(*find_other_building_chat(db(), same_folder.id), std::nullopt);
  const ChatRow asking = make_chat(db(), 7);
  start_turn(db(), asking.id, DirectorTurnKind::ask);
  const ChatRow player = make_chat(db(), 7);
  EXPECT_EQ(*find_other_building_chat(db(), player.id), std::optional<std::string>(same_folder.id));
}

TEST_F(DirectorOperationsTest, ACancelBeforeTheStartIsKeptAndTheNoticeMovesAfterTheMessage) {
  const std::string id = new_director_operation_id();
  ASSERT_OK_AND_ASSIGN(state, request_director_operation_cancel(db(), chat_.id, id));
  EXPECT_EQ(state, State::cancelling);
  EXPECT_EQ(text_of(db(), "SELECT content FROM messages WHERE id='" + cancel_message_id(id) + "'"), "Turn cancelled.");
  ASSERT_OK_AND_ASSIGN(prior, record_director_turn_start(db(), chat_.id, id, "hello", {}, DirectorTurnKind::build));
  EXPECT_EQ(prior, State::cancelling);
  ASSERT_OK_AND_ASSIGN(messages, list_chat_messages(db(), chat_.id));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].content, "hello");
  EXPECT_EQ(messages[1].content, "Turn cancelled.");
  EXPECT_LT(messages[0].created_at, messages[1].created_at);
  EXPECT_EQ(cancel_message_id("0f8b6c9e-1d2a-4b3c-8d4e-5f6a7b8c9d0e"), "msg_cancel_0f8b6c9e1d2a4b3c8d4e5f6a7b8c9d0e");
}

TEST_F(DirectorOperationsTest, ToolClaims) {
  const std::string tool = new_director_operation_id();
  ASSERT_TRUE(claim_director_tool_operation(db(), chat_.id, tool).has_value());
  ASSERT_TRUE(claim_director_tool_operation(db(), chat_.id, tool).has_value());
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM director_operations"), 1);
  ASSERT_TRUE(complete_director_operation(db(), chat_.id, tool).has_value());
  EXPECT_ERROR(claim_director_tool_operation(db(), chat_.id, tool), "director_operation_reused");
  // Its id already taken by another chat: the primary key says busy.
  const ChatRow other = make_chat(db(), 9);
  EXPECT_ERROR(claim_director_tool_operation(db(), other.id, tool), "director_operation_chat_busy");
  // Beside a running message turn of the chat: busy.
  start_turn(db(), chat_.id);
  EXPECT_ERROR(claim_director_tool_operation(db(), chat_.id, new_director_operation_id()),
               "director_operation_chat_busy");
  EXPECT_ERROR(claim_director_tool_operation(db(), chat_.id, "bad"), "director_operation_id_invalid");
  EXPECT_ERROR(claim_director_tool_operation(db(), "chat_none", new_director_operation_id()), "chat_not_found");
}

TEST_F(DirectorOperationsTest, ToolClaimReportsOtherFailuresAsDatabaseFailures) {
  // A claim whose insert fails for a reason other than the id being taken.
  ASSERT_TRUE(db().database()
                  .execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON director_operations "
                                 "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END;")
                  .has_value());
  EXPECT_ERROR(claim_director_tool_operation(db(), chat_.id, new_director_operation_id()),
               "local_database_failed:disk trouble");
}

TEST_F(DirectorOperationsTest, FailureSettlementWritesTheSentenceOnce) {
  const std::string id = "0f8b6c9e-1d2a-4b3c-8d4e-5f6a7b8c9d0e";
  ASSERT_TRUE(record_director_turn_start(db(), chat_.id, id, "go", {}, DirectorTurnKind::build).has_value());
  const ChatRow other = make_chat(db(), 3);
  EXPECT_ERROR(settle_director_operation_failure(db(), other.id, id, "x", false, 0), "director_operation_chat_mismatch");
  ASSERT_OK_AND_ASSIGN(settled, settle_director_operation_failure(db(), chat_.id, id,
                                                                  "local_director_offline:dns lookup failed", false, 0));
  EXPECT_TRUE(settled);
  EXPECT_EQ(text_of(db(), "SELECT failure_code FROM director_operations"), "local_director_offline:dns lookup failed");
  EXPECT_EQ(text_of(db(), "SELECT terminal_message_id FROM director_operations"),
            "msg_failure_0f8b6c9e1d2a4b3c8d4e5f6a7b8c9d0e");
  EXPECT_THAT(text_of(db(), "SELECT content FROM messages WHERE role='system'"),
              ::testing::StartsWith("This computer lost its internet connection"));
  EXPECT_EQ(text_of(db(), "SELECT settled_at FROM director_operations"),
            text_of(db(), "SELECT created_at FROM messages WHERE role='system'"));
  ASSERT_OK_AND_ASSIGN(again, settle_director_operation_failure(db(), chat_.id, id, "local_director_offline", false, 0));
  EXPECT_FALSE(again);
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM messages WHERE role='system'"), 1);
  ASSERT_OK_AND_ASSIGN(unknown, settle_director_operation_failure(db(), chat_.id, new_director_operation_id(), "x", false, 0));
  EXPECT_FALSE(unknown);
  ASSERT_OK_AND_ASSIGN(outcome_text, last_turn_outcome(db(), chat_.id));
  EXPECT_EQ(outcome_text, std::optional<std::string>("failed"));
}

// Two connections: one cancels while the other settles the same turn. Each answer must be one
// of the state machine's, never a database failure.
TEST_F(DirectorOperationsTest, ACancelRacingASettlementEndsInOneOfTheAnswers) {
  int cancel_won = 0;
  int settle_won = 0;
  for (int round = 0; round < 40; ++round) {
    const bool reply_settlement = round % 2 == 0;
    const std::string id = start_turn(db(), chat_.id);
    std::string cancel_answer;
    std::string settle_answer;
    std::latch ready(2);
    std::thread canceller([&] {
      auto connection = open_local_state_db(db_path_);
      ready.arrive_and_wait();
      cancel_answer = connection ? outcome(request_director_operation_cancel(*connection, chat_.id, id))
                                 : connection.error().text();
    });
    std::thread settler([&] {
      auto connection = open_local_state_db(db_path_);
      ready.arrive_and_wait();
      if (!connection) {
        settle_answer = connection.error().text();
      } else if (reply_settlement) {
        settle_answer = outcome(settle_director_turn_reply(*connection, chat_.id, id, {"the reply"}, {},
                                                           std::nullopt, std::nullopt));
      } else {
        settle_answer = outcome(settle_director_operation_failure(*connection, chat_.id, id,
                                                                  "local_director_unavailable", false, 0));
      }
    });
    canceller.join();
    settler.join();
    SCOPED_TRACE("round " + std::to_string(round) + ": cancel " + cancel_answer + ", settle " + settle_answer);
    if (cancel_answer == "cancelling") {
      EXPECT_EQ(settle_answer, "false");
      EXPECT_EQ(state_of(db(), id), "cancelling");
      ++cancel_won;
    } else {
      EXPECT_EQ(cancel_answer, "completed");
      EXPECT_EQ(settle_answer, "true");
      EXPECT_EQ(state_of(db(), id), "completed");
      ++settle_won;
    }
    ASSERT_TRUE(finish_director_operation_cancel(db(), chat_.id, id).has_value());
  }
  EXPECT_EQ(cancel_won + settle_won, 40);
}

TEST_F(DirectorOperationsTest, StartUpCancelsEveryUnsettledOperation) {
  ASSERT_OK_AND_ASSIGN(none, cancel_unsettled_director_operations(db()));
  EXPECT_EQ(none, 0);
  const std::string turn = start_turn(db(), chat_.id);
  const ChatRow other = make_chat(db(), 4);
  const std::string tool = new_director_operation_id();
  ASSERT_TRUE(claim_director_tool_operation(db(), other.id, tool).has_value());
  ASSERT_TRUE(request_director_operation_cancel(db(), other.id, tool).has_value());
  const std::int64_t notices = count(db(), "SELECT COUNT(*) FROM messages WHERE content='Turn cancelled.'");
  ASSERT_OK_AND_ASSIGN(cancelled, cancel_unsettled_director_operations(db()));
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(state_of(db(), turn), "cancelled");
  EXPECT_EQ(state_of(db(), tool), "cancelled");
  // Only the pending turn gets a new notice.
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM messages WHERE content='Turn cancelled.'"), notices + 1);
}

TEST_F(DirectorOperationsTest, AssetReferenceSetsAreRecordedOnce) {
  const std::string id = start_turn(db(), chat_.id);
  const std::string sha(64, 'c');
  const MessageAssetReference tree{"asset_" + sha, sha, " Tree ", "res://assets/tree.glb", false};
  EXPECT_ERROR(record_operation_asset_references(db(), chat_.id, id, {}), "director_asset_reference_set_empty");
  std::vector<MessageAssetReference> bad;
  for (const char* path : {"res://", "res:///a.png", "res://a/", "res://a//b.png", "res://a/./b.png",
                           "res://a/../b.png", "res://a\\b.png", "assets/a.png"}) {
    MessageAssetReference reference = tree;
    reference.project_path = path;
    bad.push_back(reference);
  }
  MessageAssetReference upper = tree;
  upper.sha256[0] = 'C';
  upper.reference_id = "asset_" + upper.sha256;
  bad.push_back(upper);
  MessageAssetReference other_digest = tree;
  other_digest.reference_id = "asset_" + std::string(64, 'd');
  bad.push_back(other_digest);
  MessageAssetReference blank = tree;
  blank.display_name = "   ";
  bad.push_back(blank);
  for (const MessageAssetReference& reference : bad) {
    SCOPED_TRACE(reference.project_path + " " + reference.display_name);
    EXPECT_ERROR(record_operation_asset_references(db(), chat_.id, id, {reference}), "director_asset_reference_invalid");
  }
  const std::string sha2(64, 'e');
  EXPECT_ERROR(record_operation_asset_references(
                   db(), chat_.id, id, {tree, MessageAssetReference{"asset_" + sha2, sha2, "Rock", tree.project_path, false}}),
               "director_asset_reference_invalid");

  ASSERT_OK_AND_ASSIGN(first, record_operation_asset_references(db(), chat_.id, id, {tree}));
  EXPECT_TRUE(first);
  ASSERT_OK_AND_ASSIGN(second, record_operation_asset_references(db(), chat_.id, id, {tree}));
  EXPECT_FALSE(second);
  MessageAssetReference flipped = tree;
  flipped.already_present = true;
  EXPECT_ERROR(record_operation_asset_references(db(), chat_.id, id, {flipped}), "director_asset_reference_set_conflict");
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM message_asset_references"), 1);
  EXPECT_EQ(text_of(db(), "SELECT display_name FROM message_asset_references"), " Tree ");

  // Cancelled: a replay still answers false; a first set is refused.
  ASSERT_TRUE(request_director_operation_cancel(db(), chat_.id, id).has_value());
  ASSERT_TRUE(finish_director_operation_cancel(db(), chat_.id, id).has_value());
  ASSERT_OK_AND_ASSIGN(replay, record_operation_asset_references(db(), chat_.id, id, {tree}));
  EXPECT_FALSE(replay);
  const std::string later = operation_in(State::cancelled);
  EXPECT_ERROR(record_operation_asset_references(db(), chat_.id, later, {tree}), "director_operation_state_invalid");
  const std::string tool = new_director_operation_id();
  ASSERT_TRUE(claim_director_tool_operation(db(), chat_.id, tool).has_value());
  EXPECT_ERROR(record_operation_asset_references(db(), chat_.id, tool, {tree}), "director_operation_user_message_missing");
  EXPECT_ERROR(record_operation_asset_references(db(), chat_.id, new_director_operation_id(), {tree}),
               "director_operation_not_found");
}

TEST(DirectorOperationValues, StatesKindsAndIds) {
  for (const char* text : {"pending", "cancelling", "cancelled", "completed"}) {
    ASSERT_TRUE(parse_director_operation_state(text).has_value());
    EXPECT_EQ(director_operation_state_text(*parse_director_operation_state(text)), text);
  }
  for (const char* text : {"Pending", "PENDING", " pending", ""}) {
    EXPECT_ERROR(parse_director_operation_state(text), "director_operation_state_invalid");
  }
  EXPECT_EQ(*parse_director_turn_kind(std::nullopt), DirectorTurnKind::build);
  EXPECT_EQ(*parse_director_turn_kind(std::string_view("")), DirectorTurnKind::build);
  EXPECT_EQ(*parse_director_turn_kind(std::string_view("  build ")), DirectorTurnKind::build);
  EXPECT_EQ(*parse_director_turn_kind(std::string_view("video")), DirectorTurnKind::video);
  EXPECT_ERROR(parse_director_turn_kind(std::string_view("Ask")), "director_turn_kind_invalid");
  EXPECT_TRUE(is_director_operation_id(new_director_operation_id()));
  // The variant digit is not examined.
  EXPECT_TRUE(is_director_operation_id("0f8b6c9e-1d2a-4b3c-0d4e-5f6a7b8c9d0e"));
  EXPECT_EQ(new_chat_id().size(), 41u);
  EXPECT_EQ(new_message_id().size(), 40u);
  EXPECT_EQ(new_local_client_id().size(), 49u);
  EXPECT_EQ(failure_message_id("a-b-c"), "msg_failure_abc");
}

}  // namespace
}  // namespace quillory::local_state::testing
