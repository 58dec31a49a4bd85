// Messages: the writer, revisions, the reply settlement and the readers with their details.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/time_text.h"
#include "local_state/messages.h"
#include "local_state/turn_records.h"
#include "local_state_fixture.h"
#include "platform/clock.h"

namespace quillory::local_state::testing {
namespace {

StagedAttachment attachment(std::string name, std::string sha = std::string(64, 'a'), bool text = false) {
  return StagedAttachment{"/staged/" + name, std::move(name), std::move(sha), 10, text};
}

class MessagesTest : public ConnectedLocalStateTest {
 protected:
  void SetUp() override {
    ConnectedLocalStateTest::SetUp();
    chat_ = make_chat(*connection_);
  }
  std::int64_t count(const std::string& sql) {
    auto statement = db().database().prepare(sql);
    EXPECT_TRUE(*statement->step());
    return statement->column_int64(0);
  }

  ChatRow chat_;
};

TEST_F(MessagesTest, ABatchKeepsItsOrderAndTouchesTheChat) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use_clock(clock);
  ASSERT_OK_AND_ASSIGN(rows, insert_chat_messages(db(), chat_.id, "assistant", {" one ", "two", "three"}, {}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].content, "one");
  EXPECT_EQ(rows[0].created_at, "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(rows[1].created_at, "2026-01-01T00:00:00.001+00:00");
  EXPECT_EQ(rows[2].created_at, "2026-01-01T00:00:00.002+00:00");
  ASSERT_OK_AND_ASSIGN(chat, get_chat(db(), chat_.id));
  EXPECT_EQ(chat->updated_at, rows[2].created_at);
  ASSERT_OK_AND_ASSIGN(listed, list_chat_messages(db(), chat_.id));
  ASSERT_EQ(listed.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(listed[i].id, rows[i].id);
  EXPECT_THAT(rows[0].id, ::testing::StartsWith("msg_"));
  EXPECT_EQ(rows[0].id.size(), 40u);
}

TEST_F(MessagesTest, WriterRefusesBadRolesContentsAndAttachments) {
  struct Case {
    std::string role;
    std::vector<std::string> texts;
    std::size_t attachments;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"user", {"hi"}, 8, ""},
      {"user", {"hi"}, 9, "director_attachment_too_many"},
      {"user", {"a", "b"}, 1, "message_role_invalid"},
      {"system", {"a"}, 1, "message_role_invalid"},
      {"assistant", {"a"}, 1, "message_role_invalid"},
      {"robot", {"a"}, 0, "message_role_invalid"},
      {"system", {"   "}, 0, "message_content_invalid"},
      {"system", {}, 0, "message_content_invalid"},
      {"system", {std::string(200'000, 'x')}, 0, ""},
      {"system", {std::string(200'001, 'x')}, 0, "message_content_invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role + " " + std::to_string(c.texts.size()) + " texts, " + std::to_string(c.attachments));
    const std::vector<StagedAttachment> staged(c.attachments, attachment("a.png"));
    auto result = insert_chat_messages(db(), chat_.id, c.role, c.texts, staged);
    if (c.expected.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().text();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text(), c.expected);
    }
  }
  EXPECT_ERROR(insert_chat_message(db(), "chat_nope", "system", "hi"), "chat_not_found");
}

TEST_F(MessagesTest, AttachmentChecksRollBackTheWholeMessage) {
  const std::int64_t before = count("SELECT COUNT(*) FROM messages");
  EXPECT_ERROR(insert_chat_message(db(), chat_.id, "user", "pics",
                                   {attachment("a.png"), attachment("b.png"), attachment("c.png", std::string(63, 'a'))}),
               "director_attachment_staging_failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_attachments"), 0);
  for (const StagedAttachment& bad : {attachment(std::string(65, 'n')), attachment("   "),
                                      attachment("a", std::string(65, 'a')), attachment("a", std::string(63, 'a') + "g")}) {
    EXPECT_ERROR(insert_chat_message(db(), chat_.id, "user", "x", {bad}), "director_attachment_staging_failed");
  }
  // 64 bytes with spaces counted, and upper-case digits, pass as given.
  ASSERT_OK_AND_ASSIGN(row, insert_chat_message(db(), chat_.id, "user", "x",
                                                {attachment(" " + std::string(62, 'n') + " ", std::string(64, 'A'), true)}));
  ASSERT_OK_AND_ASSIGN(listed, list_chat_messages(db(), chat_.id));
  ASSERT_TRUE(listed.back().attachments.has_value());
  const MessageAttachment& stored = listed.back().attachments->front();
  EXPECT_EQ(stored.kind, "text");
  EXPECT_EQ(stored.display_name.size(), 64u);
  EXPECT_EQ(stored.sha256, std::optional<std::string>(std::string(64, 'A')));
  EXPECT_EQ(row.attachments, listed.back().attachments);
}

TEST_F(MessagesTest, ContentUpdatesCountRevisionsAndRespectTheRole) {
  ASSERT_OK_AND_ASSIGN(notice, insert_chat_message(db(), chat_.id, "system", "working"));
  ASSERT_TRUE(update_system_message_content(db(), chat_.id, notice.id, " done ").has_value());
  EXPECT_ERROR(update_assistant_message_content(db(), chat_.id, notice.id, "x"), "message_not_found");
  EXPECT_ERROR(update_system_message_content(db(), "chat_other", notice.id, "x"), "message_not_found");
  EXPECT_ERROR(update_system_message_content(db(), chat_.id, notice.id, " "), "message_content_invalid");
  ASSERT_OK_AND_ASSIGN(listed, list_chat_messages(db(), chat_.id));
  EXPECT_EQ(listed[0].content, "done");
  EXPECT_EQ(listed[0].revision, 1);
  EXPECT_EQ(listed[0].created_at, notice.created_at);
}

TEST_F(MessagesTest, ReplySettlementAlignsStreamedMessages) {
  // Two streamed, three final: both updated, one inserted and terminal.
  const std::string first = start_turn(db(), chat_.id);
  ASSERT_OK_AND_ASSIGN(streamed, insert_chat_messages(db(), chat_.id, "assistant", {"s1", "s2"}, {}));
  ASSERT_OK_AND_ASSIGN(settled, settle_director_turn_reply(db(), chat_.id, first, {"f1", "f2", "f3"},
                                                           {streamed[0].id, streamed[1].id},
                                                           std::optional<std::string>(R"({"body":"b","title":"t"})"),
                                                           std::nullopt));
  EXPECT_TRUE(settled);
  ASSERT_OK_AND_ASSIGN(listed, list_chat_messages(db(), chat_.id));
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[1].content, "f1");
  EXPECT_EQ(listed[1].revision, 1);
  EXPECT_EQ(listed[2].revision, 1);
  EXPECT_EQ(listed[3].content, "f3");
  EXPECT_EQ(listed[3].revision, 0);
  ASSERT_TRUE(listed[3].turn.has_value());
  EXPECT_TRUE(listed[3].note.has_value());
  EXPECT_FALSE(listed[2].turn.has_value());

  // Three streamed, one final: the first updated, the others removed.
  const std::string second = start_turn(db(), chat_.id);
  ASSERT_OK_AND_ASSIGN(more, insert_chat_messages(db(), chat_.id, "assistant", {"a", "b", "c"}, {}));
  ASSERT_TRUE(settle_director_turn_reply(db(), chat_.id, second, {"only"}, {more[0].id, more[1].id, more[2].id},
                                         std::nullopt, std::nullopt)
                  .has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE id IN ('" + more[1].id + "','" + more[2].id + "')"), 0);

  // A streamed message that is gone fails and keeps nothing of the settlement.
  const std::string third = start_turn(db(), chat_.id);
  EXPECT_ERROR(settle_director_turn_reply(db(), chat_.id, third, {"x"}, {"msg_gone"}, std::nullopt, std::nullopt),
               "director_operation_streamed_message_missing");
  EXPECT_ERROR(settle_director_turn_reply(db(), chat_.id, new_director_operation_id(), {"x"}, {}, std::nullopt,
                                          std::nullopt),
               "director_operation_missing");
  EXPECT_ERROR(settle_director_turn_reply(db(), chat_.id, third, {" "}, {}, std::nullopt, std::nullopt),
               "message_content_invalid");
}

TEST_F(MessagesTest, DetailsCarryTheTurnItsNoteTipKindAndReferences) {
  const std::string id = start_turn(db(), chat_.id, DirectorTurnKind::ask);
  ASSERT_TRUE(record_operation_ran_on(db(), id, "model-x", std::nullopt).has_value());
  const std::string sha(64, 'f');
  ASSERT_TRUE(record_operation_asset_references(db(), chat_.id, id,
                                                {MessageAssetReference{"asset_" + sha, sha, "Rock", "res://rock.glb", true}})
                  .has_value());
  ASSERT_TRUE(settle_director_turn_reply(db(), chat_.id, id, {"answer"}, {},
                                         std::optional<std::string>("not json"),
                                         normalize_turn_tip(nlohmann::json{{"headline", "H"}, {"body", "B"}}))
                  .has_value());
  ASSERT_OK_AND_ASSIGN(listed, list_chat_messages(db(), chat_.id));
  ASSERT_EQ(listed.size(), 2u);
  const MessageRow& user = listed[0];
  const MessageRow& reply = listed[1];
  EXPECT_FALSE(user.turn || user.note || user.tip || user.attachments);
  ASSERT_TRUE(user.asset_references.has_value());
  EXPECT_TRUE(user.asset_references->front().already_present);
  ASSERT_TRUE(reply.turn.has_value());
  EXPECT_TRUE(reply.turn->ask);
  EXPECT_EQ(reply.turn->ran_on, std::optional<std::string>("model-x"));
  EXPECT_FALSE(reply.turn->effort.has_value());
  EXPECT_FALSE(reply.note.has_value());
  ASSERT_TRUE(reply.tip.has_value());

  const nlohmann::ordered_json json = message_row_to_json(reply);
  EXPECT_EQ(json["turn"]["ask"], true);
  EXPECT_FALSE(json["turn"].contains("effort"));
  EXPECT_EQ(json["tip"]["headline"], "H");
  EXPECT_FALSE(json.contains("attachments"));
  const nlohmann::ordered_json user_json = message_row_to_json(user);
  EXPECT_EQ(user_json["assetReferences"][0]["alreadyPresent"], true);
  std::vector<std::string> keys;
  for (const auto& item : user_json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "chatId", "role", "content", "createdAt", "revision",
                                            "assetReferences"}));
}

TEST_F(MessagesTest, ReadersAfterAnAnchorAndRecent) {
  ASSERT_OK_AND_ASSIGN(rows, insert_chat_messages(db(), chat_.id, "system", {"a", "b", "c", "d"}, {}));
  ASSERT_TRUE(update_system_message_content(db(), chat_.id, rows[3].id, "d2").has_value());
  const std::map<std::string, std::int64_t> known = {{rows[2].id, 0}, {rows[3].id, 0}};
  ASSERT_OK_AND_ASSIGN(after, list_chat_messages_after(db(), chat_.id, std::string_view(rows[1].id), known));
  ASSERT_EQ(after.size(), 1u);  // c is known at its revision, d changed since
  EXPECT_EQ(after[0].content, "d2");
  ASSERT_OK_AND_ASSIGN(unknown_anchor, list_chat_messages_after(db(), chat_.id, std::string_view("msg_nope"), {}));
  EXPECT_EQ(unknown_anchor.size(), 4u);
  ASSERT_OK_AND_ASSIGN(recent, list_recent_chat_messages(db(), chat_.id, 2));
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].second, "d2");
  EXPECT_EQ(recent[1].second, "c");
  ASSERT_OK_AND_ASSIGN(times, latest_user_message_times(db()));
  EXPECT_TRUE(times.empty());
  start_turn(db(), chat_.id);
  ASSERT_OK_AND_ASSIGN(times_after, latest_user_message_times(db()));
  EXPECT_EQ(times_after.size(), 1u);
  ASSERT_OK_AND_ASSIGN(none, list_chat_messages(db(), "chat_unknown"));
  EXPECT_TRUE(none.empty());
  ASSERT_OK_AND_ASSIGN(role, message_role_in_chat(db(), rows[0].id, chat_.id));
  EXPECT_EQ(role, std::optional<std::string>("system"));
}

TEST_F(MessagesTest, EqualTimesAreOrderedById) {
  ASSERT_TRUE(db().database()
                  .execute_batch("INSERT INTO messages (id,chat_id,role,content,created_at) VALUES "
                                 "('msg_b','" + chat_.id + "','system','b','2026-01-01T00:00:00+00:00'),"
                                 "('msg_a','" + chat_.id + "','system','a','2026-01-01T00:00:00+00:00')")
                  .has_value());
  ASSERT_OK_AND_ASSIGN(listed, list_chat_messages(db(), chat_.id));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "msg_a");
}

TEST(MessageRows, TurnRowsAreOneMillisecondApartFromTheOffset) {
  const auto base = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  const auto rows = build_turn_message_rows({"a", "b", "c"}, 5, "chat_x", "assistant", base,
                                            {StagedAttachment{"/p", "n", std::string(64, 'a'), 2, true}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].created_at, common::format_utc_time(base + std::chrono::milliseconds(5)));
  EXPECT_EQ(rows[2].created_at, common::format_utc_time(base + std::chrono::milliseconds(7)));
  EXPECT_NE(rows[0].id, rows[1].id);
  ASSERT_TRUE(rows[1].attachments.has_value());
  EXPECT_EQ(rows[1].attachments->front().kind, "text");
  EXPECT_FALSE(rows[0].turn.has_value());
  EXPECT_FALSE(build_turn_message_rows({"a"}, 0, "c", "user", base, {})[0].attachments.has_value());
}

}  // namespace
}  // namespace quillory::local_state::testing
