#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "local_state/local_state_fixture.h"
#include "local_state/messages.h"
#include "local_state/turn_records.h"
#include "turn_records/message_view.h"

namespace quillory::turn_records {
namespace {

using local_state::MessageRow;

std::vector<std::string> text_form_keys(const MessageRow& row) {
  std::string out;
  write_message_row_json(out, row);
  auto parsed = common::parse_json_strict_ordered(out);
  EXPECT_TRUE(parsed) << out;
  std::vector<std::string> keys;
  if (parsed) {
    for (const auto& item : parsed->items()) keys.push_back(item.key());
  }
  return keys;
}

std::string text_form(const MessageRow& row) {
  std::string out;
  write_message_row_json(out, row);
  return out;
}

class MessageViewTest : public local_state::testing::ConnectedLocalStateTest {};

TEST_F(MessageViewTest, GoldensFromTheDatabase) {
  auto chat = make_chat(db());
  const std::string build = start_turn(db(), chat.id);
  ASSERT_TRUE(local_state::settle_director_turn_reply(db(), chat.id, build, {"built"}, {},
                                                      std::optional<std::string>(R"({"title":"  ","body":"b"})"),
                                                      std::nullopt)
                  .has_value());
  const std::string ask = start_turn(db(), chat.id, local_state::DirectorTurnKind::ask);
  ASSERT_TRUE(local_state::settle_director_turn_reply(
                  db(), chat.id, ask, {"answered"}, {},
                  local_state::normalize_turn_note(nlohmann::json{{"title", "T"}, {"body", "B"}, {"z", 1}}), std::nullopt)
                  .has_value());
  auto listed = local_state::list_chat_messages(db(), chat.id);
  ASSERT_TRUE(listed) << listed.error().text();
  ASSERT_EQ(listed->size(), 4u);
  const MessageRow& user = (*listed)[0];
  const MessageRow& built = (*listed)[1];
  const MessageRow& answered = (*listed)[3];

  EXPECT_EQ(text_form_keys(user), (std::vector<std::string>{"id", "chatId", "role", "content", "createdAt", "revision"}));
  EXPECT_EQ(text_form(user), R"({"id":")" + user.id + R"(","chatId":")" + chat.id +
                                 R"(","role":"user","content":"make a game","createdAt":")" + user.created_at +
                                 R"(","revision":0})");

  EXPECT_EQ(text_form_keys(built), (std::vector<std::string>{"id", "chatId", "role", "content", "createdAt", "revision", "turn"}));
  EXPECT_EQ(text_form(built).substr(text_form(built).find(R"("turn")")),
            R"("turn":{"startedAt":")" + built.turn->started_at + R"(","settledAt":")" + built.turn->settled_at + R"("}})");

  const std::string answered_text = text_form(answered);
  EXPECT_NE(answered_text.find(R"(","ask":true},"note":{"body":"B","title":"T","z":1}})"), std::string::npos)
      << answered_text;

  std::string list;
  write_message_rows_json(list, *listed);
  EXPECT_TRUE(list.starts_with(R"([{"id")") && list.ends_with("}]"));
  std::string empty;
  write_message_rows_json(empty, {});
  EXPECT_EQ(empty, "[]");

  // The value form of every row writes out to the same members, keys sorted.
  for (const MessageRow& row : *listed) {
    EXPECT_EQ(common::parse_json_strict(text_form(row)).value(), message_row_to_json_value(row));
  }
}

MessageRow full_row() {
  MessageRow row;
  row.id = "msg_1";
  row.chat_id = "chat_1";
  row.role = "assistant";
  row.content = "hi \x01 \xff";
  row.created_at = "2026-01-01T00:00:00+00:00";
  row.revision = 3;
  row.attachments = std::vector<local_state::MessageAttachment>{{"image", "a.png", 12, std::nullopt}};
  row.asset_references = std::vector<local_state::MessageAssetReference>{
      {"asset_" + std::string(64, 'a'), std::string(64, 'a'), "Rock", "res://rock.glb", false}};
  row.turn = local_state::MessageTurn{"s", "t", std::string("model"), std::string("high"), false};
  row.note = nlohmann::json{{"title", "T"}, {"body", "B"}};
  row.tip = nlohmann::json{{"headline", "H"}, {"body", "B"}};
  return row;
}

TEST(MessageView, OrderOfBothFormsAndReplacedBytes) {
  const MessageRow row = full_row();
  EXPECT_EQ(text_form(row),
            "{\"id\":\"msg_1\",\"chatId\":\"chat_1\",\"role\":\"assistant\",\"content\":\"hi \\u0001 \xef\xbf\xbd\","
            "\"createdAt\":\"2026-01-01T00:00:00+00:00\",\"revision\":3,"
            "\"attachments\":[{\"kind\":\"image\",\"displayName\":\"a.png\",\"byteLength\":12}],"
            "\"assetReferences\":[{\"referenceId\":\"asset_" + std::string(64, 'a') + "\",\"sha256\":\"" +
                std::string(64, 'a') +
                "\",\"displayName\":\"Rock\",\"projectPath\":\"res://rock.glb\",\"alreadyPresent\":false}],"
                "\"turn\":{\"startedAt\":\"s\",\"settledAt\":\"t\",\"ranOn\":\"model\",\"effort\":\"high\"},"
                "\"note\":{\"body\":\"B\",\"title\":\"T\"},\"tip\":{\"body\":\"B\",\"headline\":\"H\"}}");
  const nlohmann::json value = message_row_to_json_value(row);
  EXPECT_EQ(value.begin().key(), "assetReferences");
  EXPECT_EQ((--value.end()).key(), "turn");
  EXPECT_EQ(value["content"], "hi \x01 \xef\xbf\xbd");
  const std::string bytes = common::write_json_sorted_compact(value);
  EXPECT_TRUE(bytes.starts_with(R"({"assetReferences":[{"alreadyPresent":false,"displayName":"Rock")")) << bytes;
  EXPECT_NE(bytes.find(R"("attachments":[{"byteLength":12,"displayName":"a.png","kind":"image"}])"), std::string::npos);
  EXPECT_NE(bytes.find(R"("turn":{"effort":"high","ranOn":"model","settledAt":"t","startedAt":"s"}})"), std::string::npos);
}

}  // namespace
}  // namespace quillory::turn_records
