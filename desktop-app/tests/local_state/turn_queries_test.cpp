// Turn queries, tips and notes, and the failure sentences.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "local_state/turn_queries.h"
#include "local_state/turn_records.h"
#include "local_state_fixture.h"

namespace quillory::local_state::testing {
namespace {

class TurnQueriesTest : public ConnectedLocalStateTest {
 protected:

  void settle(const std::string& chat_id, const std::string& operation_id, std::optional<std::string> tip,
              std::optional<std::string> note = std::nullopt) {
    ASSERT_TRUE(settle_director_turn_reply(db(), chat_id, operation_id, {"reply"}, {}, note, tip).has_value());
  }
  static std::string tip(const std::string& headline) {
    return *normalize_turn_tip(nlohmann::json{{"headline", headline}, {"body", "b"}});
  }

};

TEST_F(TurnQueriesTest, ActiveTurnsLeaveToolOperationsOut) {
  const ChatRow tool_chat = make_chat(db(), 1, "Tools");
  ASSERT_TRUE(claim_director_tool_operation(db(), tool_chat.id, new_director_operation_id()).has_value());
  EXPECT_FALSE(active_director_operation_of_chat(db(), tool_chat.id)->has_value());
  EXPECT_TRUE(chats_with_active_director_operations(db())->empty());

  const ChatRow build_chat = make_chat(db(), 1, "Build");
  const ChatRow ask_chat = make_chat(db(), 1, "Ask");
  const std::string build = start_turn(db(), build_chat.id);
  const std::string ask = start_turn(db(), ask_chat.id, DirectorTurnKind::ask);
  EXPECT_EQ(*active_director_operation_of_chat(db(), build_chat.id), std::optional<std::string>(build));
  EXPECT_THAT(*chats_with_active_director_operations(db()), ::testing::UnorderedElementsAre(build_chat.id, ask_chat.id));
  EXPECT_THAT(*chats_with_active_build_turns(db()), ::testing::ElementsAre(build_chat.id));
  EXPECT_THAT(*list_active_director_turns(db()),
              ::testing::UnorderedElementsAre(std::pair(build_chat.id, build), std::pair(ask_chat.id, ask)));
  EXPECT_THAT(*active_turn_chat_folders(db()),
              ::testing::UnorderedElementsAre(std::pair(build_chat.id, build_chat.folder_path),
                                              std::pair(ask_chat.id, ask_chat.folder_path)));
  EXPECT_EQ(*list_active_turns_for_close(db()),
            (std::vector<ActiveTurnForClose>{{"Build", build, true}, {"Ask", ask, false}}));
  // Another chat on the folder runs a build turn; an ask turn there does not count.
  EXPECT_EQ(*find_operation_chat(db(), tool_chat.id), std::optional<std::string>(build_chat.id));
  EXPECT_EQ(*find_operation_chat(db(), build_chat.id), std::nullopt);
  EXPECT_EQ(*find_operation_chat(db(), "chat_unknown"), std::nullopt);
}

TEST_F(TurnQueriesTest, LastTurnOutcomeAndFailedLastTurns) {
  const ChatRow chat = make_chat(db());
  EXPECT_FALSE(last_turn_outcome(db(), chat.id)->has_value());
  const std::string stopped = start_turn(db(), chat.id);
  ASSERT_TRUE(request_director_operation_cancel(db(), chat.id, stopped).has_value());
  EXPECT_EQ(*last_turn_outcome(db(), chat.id), std::optional<std::string>("stopped"));
  ASSERT_TRUE(finish_director_operation_cancel(db(), chat.id, stopped).has_value());

  const std::string failed = start_turn(db(), chat.id);
  ASSERT_TRUE(settle_director_operation_failure(db(), chat.id, failed, "local_director_offline", false, 0).has_value());
  EXPECT_EQ(*last_turn_outcome(db(), chat.id), std::optional<std::string>("failed"));
  ASSERT_OK_AND_ASSIGN(failures, list_failed_last_turns(db()));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].operation_id, failed);
  EXPECT_EQ(failures[0].code, "local_director_offline");
  EXPECT_EQ(failures[0].text, "make a game");
  EXPECT_FALSE(failures[0].failed_at.empty());
  EXPECT_EQ(chat_turn_failure_to_json(failures[0]).dump(),
            R"({"chatId":")" + chat.id + R"(","operationId":")" + failed +
                R"(","code":"local_director_offline","text":"make a game","failedAt":")" + failures[0].failed_at + "\"}");
  // The user message gone: an empty text.
  ASSERT_TRUE(db().database()
                  .execute_batch("DELETE FROM messages WHERE id=(SELECT user_message_id FROM director_operations "
                                 "WHERE operation_id='" + failed + "')")
                  .has_value());
  EXPECT_EQ(list_failed_last_turns(db())->at(0).text, "");

  const std::string later = start_turn(db(), chat.id);
  settle(chat.id, later, std::nullopt);
  EXPECT_FALSE(last_turn_outcome(db(), chat.id)->has_value());
  EXPECT_TRUE(list_failed_last_turns(db())->empty());

  // Same created_at: the later insert (higher rowid) is the latest.
  ASSERT_TRUE(db().database()
                  .execute_batch("UPDATE director_operations SET created_at='2030-01-01T00:00:00+00:00';"
                                 "UPDATE director_operations SET failure_code='x' WHERE operation_id='" + later + "'")
                  .has_value());
  EXPECT_EQ(*last_turn_outcome(db(), chat.id), std::optional<std::string>("failed"));
}

TEST_F(TurnQueriesTest, TipHeadlinesAndNoteTitles) {
  const ChatRow chat = make_chat(db(), 11);
  const ChatRow sibling = make_chat(db(), 11);
  // Oldest first: C, invalid, B, A with spaces, A.
  for (const std::optional<std::string>& stored :
       std::vector<std::optional<std::string>>{tip("C"), std::string("{broken"), tip("B"), tip(" A "), tip("A")}) {
    settle(chat.id, start_turn(db(), chat.id), stored);
  }
  EXPECT_EQ(*recent_tip_headlines(db(), 3), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(recent_tip_headlines(db(), 0)->empty());
  EXPECT_TRUE(*last_completed_turn_has_tip(db(), chat.id));
  const std::string tool = new_director_operation_id();
  ASSERT_TRUE(claim_director_tool_operation(db(), chat.id, tool).has_value());
  ASSERT_TRUE(complete_director_operation(db(), chat.id, tool).has_value());
  EXPECT_FALSE(*last_completed_turn_has_tip(db(), chat.id));

  const std::string note = *normalize_turn_note(nlohmann::json{{"title", "Jump height"}, {"body", "b"}});
  settle(sibling.id, start_turn(db(), sibling.id), std::nullopt, note);
  EXPECT_EQ(*recent_project_note_titles(db(), chat.id, 40), (std::vector<std::string>{"Jump height"}));
  EXPECT_TRUE(recent_project_note_titles(db(), "chat_unknown", 40)->empty());
}

TEST(TurnRecords, TipsAndNotesAreCheckedBothWays) {
  EXPECT_FALSE(normalize_turn_tip(nlohmann::json{{"headline", "  "}, {"body", "b"}}));
  EXPECT_FALSE(normalize_turn_tip(nlohmann::json{{"headline", "h"}, {"body", 3}}));
  EXPECT_FALSE(normalize_turn_tip(std::nullopt));
  EXPECT_EQ(normalize_turn_tip(nlohmann::json{{"headline", "h"}, {"extra", 1}, {"body", "b"}}),
            std::optional<std::string>(R"({"body":"b","extra":1,"headline":"h"})"));
  EXPECT_FALSE(normalize_turn_note(nlohmann::json{{"headline", "h"}, {"body", "b"}}));
  EXPECT_FALSE(read_turn_tip("not json"));
  EXPECT_TRUE(read_turn_note(R"({"title":"t","body":"b"})"));
  EXPECT_FALSE(read_turn_note(R"({"title":"t","title":"u","body":"b"})"));
}

TEST(TurnRecords, ConnectedAccountCodes) {
  EXPECT_EQ(connected_account_failure_code("local_director_usage_limit_reached"),
            std::optional<std::string>("local_director_connected_account_usage_limit_reached"));
  EXPECT_EQ(connected_account_failure_code("  local_director_usage_limit_reached \n"),
            std::optional<std::string>("local_director_connected_account_usage_limit_reached"));
  EXPECT_FALSE(connected_account_failure_code("local_director_rate_limited"));
  EXPECT_FALSE(connected_account_failure_code("local_director_"));
}

TEST(TurnRecords, FailureSentences) {
  const std::string unavailable =
      "This turn stopped on an error from the model provider, Quillory's server or the connection to them. "
      "Send again in a moment.";
  EXPECT_EQ(director_failure_sentence("local_director_offline:dns", false, 0),
            "This computer lost its internet connection during the turn, so it stopped after 2 min offline. What it "
            "changed before that is still in the project. Check your connection, then send again.");
  EXPECT_EQ(director_failure_sentence(" local_model_runtime_in_use;chat=x ", false, 0),
            "Another chat is running a turn on a different local model. Wait for it to finish, then send again.");
  EXPECT_EQ(director_failure_sentence("something_new", false, 0), unavailable);
  EXPECT_EQ(director_failure_sentence("director_message_invalid", true, 20'001),
            "That message is too long \u2014 try shortening it.");
  EXPECT_EQ(director_failure_sentence("director_message_invalid", true, 20'000), unavailable);
  EXPECT_EQ(director_failure_sentence("director_message_invalid", false, 50'000), unavailable);
  EXPECT_EQ(director_failure_sentence("local_director_account_transition_closed.sign_in", false, 0),
            "Finish signing in, then send again.");
  EXPECT_EQ(director_failure_sentence("local_director_deepseek_key_invalid", false, 0),
            "DeepSeek didn't accept your key. Paste a new one in Connectors, then send again.");
}

TEST(TurnRecords, TheCatalogueHoldsEverySectionWithSentences) {
  const nlohmann::json& catalogue = director_failure_messages();
  std::size_t codes = 0;
  for (const char* section : {"director", "directorConnectedAccount", "attachment", "asset", "install", "account",
                              "localModel"}) {
    ASSERT_TRUE(catalogue.contains(section)) << section;
    for (const auto& entry : catalogue[section].items()) {
      EXPECT_FALSE(entry.value().get<std::string>().empty()) << entry.key();
      ++codes;
    }
  }
  EXPECT_EQ(codes, 128u);
  EXPECT_NE(director_failure_sentence("local_director_usage_limit_reached", false, 0),
            director_failure_sentence("local_director_unavailable", false, 0));
}

}  // namespace
}  // namespace quillory::local_state::testing
