// Settings and their typed keys, chat rows, the statement cache.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "local_state/settings.h"
#include "local_state_fixture.h"

namespace quillory::local_state::testing {
namespace {

class SettingsTest : public ConnectedLocalStateTest {
 protected:
  void store(const std::string& key, const std::string& value) {
    ASSERT_TRUE(write_setting(db(), key, value).has_value());
  }
  std::optional<std::string> stored(const std::string& key) { return *read_setting(db(), key); }

};

TEST_F(SettingsTest, GenericOperations) {
  ASSERT_OK_AND_ASSIGN(changed, write_setting(db(), "k", "1"));
  EXPECT_EQ(changed, 1);
  store("k", "2");
  EXPECT_EQ(stored("k"), std::optional<std::string>("2"));
  ASSERT_TRUE(delete_setting(db(), "missing").has_value());
  ASSERT_TRUE(insert_setting_if_absent(db(), "k", SettingWord::unreadable).has_value());
  EXPECT_EQ(stored("k"), std::optional<std::string>("2"));
  ASSERT_OK_AND_ASSIGN(executed, execute_statement(db(), "UPDATE settings SET value=?2 WHERE key=?1",
                                                   {std::string("k"), std::int64_t{3}}));
  EXPECT_EQ(executed, 1);
  EXPECT_EQ(stored("k"), std::optional<std::string>("3"));
  ASSERT_TRUE(upsert_fixed_setting(db(), "k", SettingWord::all).has_value());
  EXPECT_TRUE(*setting_has_value(db(), "k", SettingWord::all));
  ASSERT_OK_AND_ASSIGN(empty, list_chat_history_cleanup_markers(db()));
  EXPECT_TRUE(empty.empty());
  store("director-history-cleanup-pending-v1:chat:b", "b");
  store("director-history-cleanup-pending-v1:chat:a", "a");
  store("director-history-cleanup-pending-v1:all", "unreadable");
  EXPECT_EQ(*list_chat_history_cleanup_markers(db()), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(*is_director_history_cleanup_pending(db()));
  EXPECT_FALSE(*is_full_director_history_cleanup_pending(db()));
  ASSERT_TRUE(clear_chat_history_cleanup_marker(db(), "a").has_value());
  EXPECT_EQ(*list_chat_history_cleanup_markers(db()), (std::vector<std::string>{"b"}));
  ASSERT_TRUE(clear_director_history_cleanup_markers(db()).has_value());
  EXPECT_FALSE(*is_director_history_cleanup_pending(db()));
  EXPECT_TRUE(list_chat_history_cleanup_markers(db())->empty());
}

TEST_F(SettingsTest, FlagsExistOnlyAwayFromTheirDefault) {
  EXPECT_TRUE(*are_chat_sounds_on(db()));
  ASSERT_TRUE(write_chat_sounds_choice(db(), false).has_value());
  EXPECT_EQ(stored("chat_sounds_off"), std::optional<std::string>("off"));
  EXPECT_FALSE(*are_chat_sounds_on(db()));
  ASSERT_TRUE(write_chat_sounds_choice(db(), true).has_value());
  EXPECT_FALSE(stored("chat_sounds_off"));
  ASSERT_TRUE(write_chat_notifications_choice(db(), false).has_value());
  EXPECT_FALSE(*are_chat_notifications_on(db()));
  ASSERT_TRUE(write_chat_in_window(db(), true).has_value());
  EXPECT_EQ(stored("chat_in_window"), std::optional<std::string>("on"));
  EXPECT_TRUE(*is_chat_in_window(db()));
  ASSERT_TRUE(write_external_stage_access_wanted(db(), true).has_value());
  ASSERT_TRUE(write_external_stage_access_wanted(db(), false).has_value());
  EXPECT_FALSE(*is_external_stage_access_wanted(db()));
  EXPECT_FALSE(*is_own_ai_demo_chosen(db()));
  EXPECT_TRUE(*is_usage_data_on(db()));
  store("usage_data_off", "off");
  EXPECT_FALSE(*is_usage_data_on(db()));
}

TEST_F(SettingsTest, BridgePortReadsOnlyPlainPorts) {
  for (const char* good : {"8080", "+8080", "08080"}) {
    store("bridge_port_v1", good);
    EXPECT_EQ(*read_bridge_port(db()), std::optional<std::uint16_t>(8080)) << good;
  }
  for (const char* bad : {"0", "-8080", " 8080", "8080 ", "65536", "", "+", "80a"}) {
    store("bridge_port_v1", bad);
    EXPECT_FALSE(read_bridge_port(db())->has_value()) << bad;
  }
  ASSERT_TRUE(write_bridge_port(db(), 65535).has_value());
  EXPECT_EQ(stored("bridge_port_v1"), std::optional<std::string>("65535"));
}

TEST_F(SettingsTest, UiChoices) {
  store("ui_game_dev_notes", "ON");
  store("ui_build_tips", "off");
  EXPECT_EQ(*read_ui_choices(db()), (nlohmann::json{{"buildTips", "off"}}));
  EXPECT_ERROR(write_ui_choice(db(), "gameDevNotes", std::string_view("ON")), "ui_choice_value_invalid:gameDevNotes:ON");
  EXPECT_EQ(stored("ui_game_dev_notes"), std::optional<std::string>("ON"));
  ASSERT_TRUE(write_ui_choice(db(), "gameDevNotes", std::nullopt).has_value());
  EXPECT_FALSE(stored("ui_game_dev_notes"));
  EXPECT_ERROR(write_ui_choice(db(), "colour", std::nullopt), "ui_choice_unknown:colour");
  ASSERT_TRUE(write_ui_choice(db(), "transcriptView", std::string_view("verbose")).has_value());
  EXPECT_EQ(*read_ui_choices(db()), (nlohmann::json{{"buildTips", "off"}, {"transcriptView", "verbose"}}));
}

TEST_F(SettingsTest, OwnAiChoiceAndUsageRecords) {
  ASSERT_TRUE(write_last_own_ai(db(), "  chatgpt \u3000").has_value());
  EXPECT_EQ(stored("last_own_ai"), std::optional<std::string>("chatgpt"));
  ASSERT_TRUE(write_last_own_ai(db(), "   ").has_value());
  EXPECT_FALSE(stored("last_own_ai"));
  EXPECT_ERROR(write_last_own_ai(db(), "plan:"), "last_own_ai_invalid");
  EXPECT_ERROR(write_last_own_ai(db(), "plan:   "), "last_own_ai_invalid");
  ASSERT_TRUE(write_last_own_ai(db(), "claude-code:opus").has_value());
  EXPECT_EQ(*read_last_own_ai(db()), std::optional<std::string>("claude-code:opus"));
  store("last_own_ai", "Chatgpt");
  EXPECT_FALSE(read_last_own_ai(db())->has_value());

  for (const char* bad : {"[1]", "null", "{broken"}) {
    store("own_ai_usage_claude", bad);
    EXPECT_FALSE(read_own_ai_usage_record(db(), "claude")->has_value()) << bad;
  }
  EXPECT_ERROR(read_own_ai_usage_record(db(), "Claude"), "own_ai_usage_ai_invalid");
  ASSERT_TRUE(write_own_ai_usage_setting(db(), "chatgpt", nlohmann::json{{"used", 3}, {"a", true}}).has_value());
  EXPECT_EQ(stored("own_ai_usage_chatgpt"), std::optional<std::string>(R"({"a":true,"used":3})"));
  ASSERT_OK_AND_ASSIGN(both, read_own_ai_usage_records(db()));
  EXPECT_FALSE(both.first.has_value());
  EXPECT_EQ(both.second, std::optional<nlohmann::json>(nlohmann::json{{"used", 3}, {"a", true}}));
}

TEST_F(SettingsTest, CloseAnswerAndSaveOfferOnlyMoveAsAllowed) {
  store("close_during_turn", "Keep");
  EXPECT_EQ(*read_close_during_turn_answer(db()), "ask");
  ASSERT_TRUE(write_close_during_turn_answer(db(), "quit").has_value());
  EXPECT_EQ(*read_close_during_turn_answer(db()), "quit");
  ASSERT_TRUE(write_close_during_turn_answer(db(), "ask").has_value());
  EXPECT_FALSE(stored("close_during_turn"));

  EXPECT_EQ(*read_save_account_offer(db()), "not_played");
  EXPECT_ERROR(write_save_account_offer(db(), "never"), "save_account_offer_invalid");
  EXPECT_EQ(*write_save_account_offer(db(), "done"), "done");
  EXPECT_EQ(*write_save_account_offer(db(), "offer"), "done");
  EXPECT_EQ(stored("save_account_after_play"), std::optional<std::string>("done"));
}

// --- chats ---

class ChatsTest : public SettingsTest {};

TEST_F(ChatsTest, TitlesAreTrimmedAndCutOnInsertButRefusedOnRename) {
  ASSERT_OK_AND_ASSIGN(long_chat, insert_chat_row(db(), std::string(200, 't'), "/g", folder_identity(1), std::nullopt));
  EXPECT_EQ(long_chat.title, std::string(160, 't'));
  EXPECT_THAT(long_chat.id, ::testing::StartsWith("chat_"));
  EXPECT_EQ(long_chat.id.size(), 41u);
  // "é" is two bytes and spans bytes 159 and 160: cut before it.
  ASSERT_OK_AND_ASSIGN(wide, insert_chat_row(db(), std::string(159, 'a') + "\xC3\xA9", "/g", folder_identity(1), std::nullopt));
  EXPECT_EQ(wide.title, std::string(159, 'a'));
  EXPECT_ERROR(insert_chat_row(db(), " \t ", "/g", folder_identity(1), std::nullopt), "chat_title_invalid");
  EXPECT_ERROR(rename_chat_row(db(), long_chat.id, std::string(200, 't')), "chat_title_invalid");
  EXPECT_ERROR(rename_chat_row(db(), long_chat.id, "   "), "chat_title_invalid");
  ASSERT_OK_AND_ASSIGN(renamed, rename_chat_row(db(), long_chat.id, " Space game "));
  EXPECT_EQ(renamed.title, "Space game");
  EXPECT_EQ(stored("chat-title-source-v1:" + long_chat.id), std::optional<std::string>("manual"));
  EXPECT_ERROR(rename_chat_row(db(), "chat_missing", "x"), "chat_not_found");
  EXPECT_FALSE(stored("chat-title-source-v1:chat_missing"));
}

TEST_F(ChatsTest, PermissionModeComesFromTheDeveloperSetting) {
  for (const auto& [value, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"full", std::nullopt}, {"Ask", std::nullopt}, {"edits", "edits"}}) {
    store("developer.permission_mode", value);
    ASSERT_OK_AND_ASSIGN(chat, insert_chat_row(db(), "c", "/g", folder_identity(1), std::nullopt));
    EXPECT_EQ(chat.permission_mode, expected) << value;
    EXPECT_EQ((*get_chat(db(), chat.id))->permission_mode, expected);
  }
}

TEST_F(ChatsTest, ReadsListsAndFinds) {
  EXPECT_FALSE(get_chat(db(), "chat_unknown")->has_value());
  ASSERT_TRUE(db().database()
                  .execute_batch("INSERT INTO chats (id,title,folder_path,folder_filesystem_identity,created_at,updated_at) "
                                 "VALUES ('chat_a','A','/g','unix-v1:0000000000000001:0000000000000002','t','same'),"
                                 "('chat_b','B','/g','unix-v1:0000000000000001:0000000000000002','t','same')")
                  .has_value());
  ASSERT_OK_AND_ASSIGN(chats, list_chats(db()));
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[0].id, "chat_b");
  EXPECT_EQ(chats[0].folder_filesystem_identity, path_policy::FilesystemIdentity::unix_variant(1, 2));

  ASSERT_OK_AND_ASSIGN(agent, insert_chat_row(db(), "Your agent", "/p", folder_identity(5), std::nullopt));
  ASSERT_OK_AND_ASSIGN(bound, insert_chat_row(db(), "Your agent", "/p", folder_identity(5), std::string_view("proj")));
  EXPECT_EQ(*find_reusable_chat(db(), "Your agent", "/p", std::nullopt), std::optional<std::string>(agent.id));
  EXPECT_TRUE(find_reusable_chat(db(), "Your agent", "/p", std::string_view("proj"))->has_value());
  ASSERT_TRUE(db().database().execute_batch("INSERT INTO chat_archives VALUES ('" + agent.id + "','t')").has_value());
  EXPECT_FALSE(find_reusable_chat(db(), "Your agent", "/p", std::nullopt)->has_value());
  EXPECT_EQ(*find_reusable_chat(db(), "Your agent", "/p", std::string_view("proj")), std::optional<std::string>(bound.id));

  EXPECT_FALSE(*asset_anchor_held_by_other_project(db(), "proj", folder_identity(5)));
  EXPECT_TRUE(*chat_exists(db(), agent.id));

  // A folder identity that does not parse fails the read, and the whole list.
  ASSERT_TRUE(db().database()
                  .execute_batch("UPDATE chats SET folder_filesystem_identity='UNIX-v1:0000000000000001:0000000000000002' "
                                 "WHERE id='chat_a'")
                  .has_value());
  auto broken = get_chat(db(), "chat_a");
  ASSERT_FALSE(broken.has_value());
  EXPECT_THAT(broken.error().text(), ::testing::StartsWith("local_database_failed:"));
  EXPECT_THAT(broken.error().text(), ::testing::HasSubstr("filesystem_identity_invalid"));
  EXPECT_FALSE(list_chats(db()).has_value());
}

TEST_F(ChatsTest, DeleteChecksEveryIdBeforeWriting) {
  const ChatRow chat = make_chat(db());
  EXPECT_ERROR(delete_chat_rows(db(), {}), "chat_delete_count_invalid");
  EXPECT_ERROR(delete_chat_rows(db(), std::vector<std::string>(501, chat.id)), "chat_delete_count_invalid");
  EXPECT_ERROR(delete_chat_rows(db(), {chat.id, chat.id}), "chat_delete_duplicate");
  EXPECT_ERROR(delete_chat_rows(db(), {chat.id, "chat_with space"}), "chat_delete_id_invalid");
  EXPECT_ERROR(delete_chat_rows(db(), {"chat"}), "chat_delete_id_invalid");
  EXPECT_TRUE(get_chat(db(), chat.id)->has_value());
  EXPECT_EQ(*delete_chat_rows(db(), {"chat_none"}), 0);
  EXPECT_EQ(*delete_chat_rows(db(), {chat.id, "chat_none"}), 1);
}

TEST_F(ChatsTest, TheStatementCacheKeepsSixteenStatements) {
  for (int i = 0; i < 20; ++i) {
    auto statement = db().prepare_cached("SELECT " + std::to_string(i));
    ASSERT_TRUE(statement.has_value());
    EXPECT_TRUE(*(*statement)->step());
  }
  EXPECT_EQ(db().cached_statement_count(), kStatementCacheCapacity);
  // A statement in use is lent, not shared: the same SQL twice at once gives two statements.
  auto first = db().prepare_cached("SELECT 1");
  auto second = db().prepare_cached("SELECT 1");
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NE((*first)->handle(), (*second)->handle());
}

}  // namespace
}  // namespace quillory::local_state::testing
