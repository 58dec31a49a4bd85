// Pins, archives and turn modes beside chat rows, and the chat a game folder opens in.

#include "local_state/chat_marks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "local_state/detail/query.h"
#include "local_state_fixture.h"
#include "platform/clock.h"

namespace quillory::local_state::testing {
namespace {

using namespace std::chrono_literals;

class ChatMarksTest : public ConnectedLocalStateTest {
 protected:

  // A chat of `folder` created one second after the previous one, so newer chats sort first.
  ChatRow chat_in(const std::string& folder, std::uint64_t inode = 7, const std::string& title = "New chat",
                  std::optional<std::string> project = std::nullopt) {
    clock_.advance(1s);
    auto chat = insert_chat_row(db(), title, folder, folder_identity(inode), project);
    EXPECT_TRUE(chat.has_value());
    return *chat;
  }
  std::int64_t rows_of(const std::string& table) {
    return std::stoll(**detail::query_text(db(), "SELECT COUNT(*) FROM " + table));
  }

  platform::FakeClock clock_;
  platform::ScopedClockOverride use_clock_{clock_};
};

TEST_F(ChatMarksTest, PinsAndArchivesKeepTheirFirstTime) {
  const ChatRow a = chat_in("/games/a");
  const ChatRow b = chat_in("/games/b");
  ASSERT_TRUE(write_chat_pin(db(), b.id, true).has_value());
  const std::string first_pin = (*list_chat_pins(db())).at(b.id);
  clock_.advance(5s);
  ASSERT_TRUE(write_chat_pin(db(), b.id, true).has_value());
  ASSERT_TRUE(write_chat_pin(db(), a.id, true).has_value());
  ASSERT_OK_AND_ASSIGN(pins, list_chat_pins(db()));
  EXPECT_EQ(pins.at(b.id), first_pin);
  EXPECT_EQ(pins.size(), 2u);
  // Unpin and pin again: a new time.
  ASSERT_TRUE(write_chat_pin(db(), b.id, false).has_value());
  ASSERT_TRUE(write_chat_pin(db(), b.id, false).has_value());
  ASSERT_TRUE(write_chat_pin(db(), b.id, true).has_value());
  EXPECT_NE((*list_chat_pins(db())).at(b.id), first_pin);

  ASSERT_TRUE(write_chat_archive(db(), a.id, true).has_value());
  ASSERT_TRUE(write_chat_archive(db(), a.id, true).has_value());
  EXPECT_EQ((*list_chat_archives(db())).size(), 1u);
  ASSERT_TRUE(write_chat_archive(db(), a.id, false).has_value());
  EXPECT_TRUE((*list_chat_archives(db())).empty());

  // A chat id with no row: success, nothing written.
  ASSERT_TRUE(write_chat_pin(db(), "chat_missing", true).has_value());
  ASSERT_TRUE(write_chat_archive(db(), "chat_missing", true).has_value());
  ASSERT_TRUE(write_chat_turn_mode(db(), "chat_missing", true).has_value());
  EXPECT_EQ(rows_of("chat_pins"), 2);
  EXPECT_EQ(rows_of("chat_archives"), 0);
  EXPECT_EQ(rows_of("chat_turn_modes"), 0);
}

TEST_F(ChatMarksTest, TurnModes) {
  const ChatRow a = chat_in("/games/a");
  const ChatRow b = chat_in("/games/b");
  ASSERT_TRUE(write_chat_turn_mode(db(), a.id, true).has_value());
  ASSERT_TRUE(write_chat_turn_mode(db(), a.id, true).has_value());
  ASSERT_TRUE(write_chat_turn_mode(db(), b.id, false).has_value());
  EXPECT_EQ(*list_ask_mode_chats(db()), std::vector<std::string>{a.id});
  ASSERT_TRUE(write_chat_turn_mode(db(), a.id, false).has_value());
  EXPECT_TRUE((*list_ask_mode_chats(db())).empty());
}

TEST_F(ChatMarksTest, MarksGoWithTheirChat) {
  const ChatRow a = chat_in("/games/a");
  const ChatRow b = chat_in("/games/b");
  for (const ChatRow& chat : {a, b}) {
    ASSERT_TRUE(write_chat_pin(db(), chat.id, true).has_value());
    ASSERT_TRUE(write_chat_archive(db(), chat.id, true).has_value());
    ASSERT_TRUE(write_chat_turn_mode(db(), chat.id, true).has_value());
  }
  ASSERT_OK_AND_ASSIGN(deleted, delete_chat_rows(db(), {a.id}));
  EXPECT_EQ(deleted, 1);
  for (const std::string& table : std::vector<std::string>{"chat_pins", "chat_archives", "chat_turn_modes"}) {
    EXPECT_EQ(rows_of(table), 1) << table;
    EXPECT_EQ(**detail::query_text(db(), "SELECT chat_id FROM " + table), b.id) << table;
  }
}

TEST_F(ChatMarksTest, AFolderOpensInItsNewestUnarchivedChat) {
  const ChatRow older = chat_in("/games/rocket");
  const ChatRow newer = chat_in("/games/rocket/");
  chat_in("/games/other");
  ASSERT_OK_AND_ASSIGN(found, list_chats_with_archives(db(), "/games/rocket"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, newer.id);
  // Backslashes, a trailing separator and surrounding space give the same key.
  for (const std::string& form : std::vector<std::string>{"\\games\\rocket\\", " /games/rocket// "}) {
    ASSERT_OK_AND_ASSIGN(same, list_chats_with_archives(db(), form));
    ASSERT_TRUE(same.has_value()) << form;
    EXPECT_EQ(same->id, newer.id) << form;
  }

  ASSERT_TRUE(write_chat_archive(db(), newer.id, true).has_value());
  EXPECT_EQ((*list_chats_with_archives(db(), "/games/rocket"))->id, older.id);
  ASSERT_TRUE(write_chat_archive(db(), older.id, true).has_value());
  EXPECT_EQ((*list_chats_with_archives(db(), "/games/rocket"))->id, newer.id);
  EXPECT_EQ(*list_chats_with_archives(db(), "/games/none"), std::nullopt);
}

TEST_F(ChatMarksTest, AFolderThatDiffersOnlyInCaseIsAnotherFolder) {
  chat_in("/games/Rocket");
  EXPECT_EQ(*list_chats_with_archives(db(), "/games/rocket"), std::nullopt);
  EXPECT_EQ(*list_chats_with_archives(db(), "/GAMES/Rocket"), std::nullopt);
  EXPECT_TRUE((*list_chats_with_archives(db(), "/games/Rocket")).has_value());
}

TEST_F(ChatMarksTest, ArchiveSameTitleChatsSparesKeptBusyAndForeignChats) {
  const ChatRow keep = chat_in("/games/g", 7, "Agent chat", "proj-1");
  const ChatRow plain = chat_in("/games/g", 7, "Agent chat");
  const ChatRow same_project = chat_in("/games/g", 7, "Agent chat", "proj-1");
  const ChatRow other_project = chat_in("/games/g", 7, "Agent chat", "proj-2");
  const ChatRow busy = chat_in("/games/g", 7, "Agent chat");
  const ChatRow other_title = chat_in("/games/g", 7, "Agent chat 2");
  const ChatRow other_folder = chat_in("/games/G", 7, "Agent chat");
  start_turn(db(), busy.id);

  ASSERT_OK_AND_ASSIGN(archived, archive_same_title_chats(db(), "Agent chat", "/games/g", "proj-1", keep.id));
  EXPECT_EQ(archived, 2);
  ASSERT_OK_AND_ASSIGN(marks, list_chat_archives(db()));
  EXPECT_TRUE(marks.contains(plain.id));
  EXPECT_TRUE(marks.contains(same_project.id));
  for (const ChatRow& spared : {keep, other_project, busy, other_title, other_folder}) {
    EXPECT_FALSE(marks.contains(spared.id)) << spared.title << " " << spared.folder_path;
  }
  // Already archived chats are not counted again.
  ASSERT_OK_AND_ASSIGN(again, archive_same_title_chats(db(), "Agent chat", "/games/g", "proj-1", keep.id));
  EXPECT_EQ(again, 0);
  // Without a project identity only chats without one qualify; of those, one is kept, one busy.
  ASSERT_OK_AND_ASSIGN(no_identity,
                       archive_same_title_chats(db(), "Agent chat", "/games/g", std::nullopt, plain.id));
  EXPECT_EQ(no_identity, 0);
}

}  // namespace
}  // namespace quillory::local_state::testing
