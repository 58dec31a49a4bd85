// The context a turn sends beside its message: the earlier conversation within its budget,
// the launch value, the locks others hold on the project, and the reply's parts.

#include <gtest/gtest.h>

#include "stage_host/project_path_locks.h"
#include "director/turn_preparation.h"
#include "director/turn_request_context.h"
#include "local_state/local_state_fixture.h"

namespace quillory::director {
namespace {

local_state::MessageRow message(std::string role, std::string content) {
  local_state::MessageRow row;
  row.role = std::move(role);
  row.content = std::move(content);
  return row;
}

TEST(EarlierConversationTest, KeepsTheExchangeAndDropsTheAnsweredMessage) {
  struct Case {
    std::string name;
    std::vector<local_state::MessageRow> messages;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"only user messages", {message("user", "a"), message("user", "b")}, std::nullopt},
      {"only the current message", {message("user", " make pong ")}, std::nullopt},
      {"repeated message: only the newest is dropped",
       {message("user", "make pong"), message("assistant", "done"), message("user", "make pong")},
       "Creator: make pong\n\nQuillory: done"},
      {"system messages never appear, blanks are skipped",
       {message("user", "hi"), message("system", "Turn cancelled."), message("assistant", " \u3000"),
        message("assistant", " hello "), message("user", "make pong")},
       "Creator: hi\n\nQuillory: hello"},
      {"last message is another text", {message("assistant", "ready"), message("user", "other")},
       "Quillory: ready\n\nCreator: other"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_earlier_conversation("make pong", c.messages), c.expected) << c.name;
}

TEST(EarlierConversationTest, CutsLongMessagesAtACharacterBoundary) {
  // 3,999 ASCII bytes then a two-byte character: byte 4,000 falls inside it.
  const std::string long_text = std::string(3999, 'a') + "\u00e9";
  ASSERT_EQ(long_text.size(), 4001u);
  const auto text = build_earlier_conversation("now", {message("assistant", long_text)});
  EXPECT_EQ(text, "Quillory: " + std::string(3999, 'a') + "\u2026");

  const std::string fits = std::string(3998, 'a') + "\u00e9";  // exactly 4,000 bytes: kept whole
  EXPECT_EQ(build_earlier_conversation("now", {message("assistant", fits)}), "Quillory: " + fits);
}

// Entries of "Quillory: " + n bytes cost n + 12 against the 24,000-byte budget.
TEST(EarlierConversationTest, BudgetTakesExactly24000AndLeavesOutWhatIsOver) {
  auto messages_costing = [](std::size_t oldest_cost) {
    std::vector<local_state::MessageRow> messages;
    messages.push_back(message("user", "first"));
    messages.push_back(message("assistant", std::string(oldest_cost - 12, 'o')));
    for (int i = 0; i < 5; ++i) messages.push_back(message("assistant", std::string(3988, 'n')));  // 4,000 each
    return messages;
  };
  // Five entries of 4,000 and one of 4,000: 24,000 in all, so all six are taken and the
  // oldest user message (the seventh) is left out.
  const auto at_budget = build_earlier_conversation("now", messages_costing(4000));
  ASSERT_TRUE(at_budget);
  EXPECT_TRUE(at_budget->starts_with("(1 earlier messages are left out.)\n\nQuillory: ooo")) << at_budget->substr(0, 60);

  // One byte more: that message and every older one are out, and the header counts both.
  const auto over = build_earlier_conversation("now", messages_costing(4001));
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->starts_with("(2 earlier messages are left out.)\n\nQuillory: nnn")) << over->substr(0, 60);
  EXPECT_EQ(over->size(), std::string("(2 earlier messages are left out.)\n\n").size() + 5 * 3998 + 4 * 2);
}

TEST(ReplyPartsTest, SegmentsStandOnlyWhenTheyMakeTheFinalText) {
  const std::vector<std::string> segments = {"a", "QUILLORY_STAGE_ACTION:{\"x\":1}\nb"};
  EXPECT_EQ(split_reply_parts(segments, "a\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(split_reply_parts(segments, "a b"), (std::vector<std::string>{"a b"}));
  EXPECT_EQ(split_reply_parts({"a"}, "a"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(split_reply_parts({"a", "QUILLORY_STAGE_ACTION:x"}, "a"), (std::vector<std::string>{"a"}));

  EXPECT_EQ(strip_stage_action_lines(" QUILLORY_STAGE_ACTION:kept\nQUILLORY_STAGE_ACTION:gone\n\nend\n"),
            "QUILLORY_STAGE_ACTION:kept\n\nend");
}

TEST(LaunchContextTest, ReadLeavesTheValueForTheCommand) {
  reset_turn_registries_for_tests();
  stash_operation_launch("op-launch", {{"scene", "main"}});
  EXPECT_EQ(read_operation_launch_context("op-launch"), (nlohmann::json{{"scene", "main"}}));
  EXPECT_EQ(read_operation_launch_context("op-launch"), (nlohmann::json{{"scene", "main"}}));
  EXPECT_EQ(take_operation_launch("op-launch"), (nlohmann::json{{"scene", "main"}}));
  EXPECT_EQ(read_operation_launch_context("op-launch"), std::nullopt);
}

class HeldElsewhereTest : public local_state::testing::LocalStateTest {
 protected:
  void TearDown() override {
    auto& table = stage_host::project_path_lock_table();
    {
      std::lock_guard guard(table.mutex);
      for (auto it = table.path_holds.begin(); it != table.path_holds.end();) {
        it = it->first.first.starts_with("/held-test/") ? table.path_holds.erase(it) : std::next(it);
      }
    }
    LocalStateTest::TearDown();
  }

  static void hold(const std::string& game, const std::string& path, const std::string& chat,
                   const std::string& label) {
    stage_host::PathLockHolder holder;
    holder.holder_key = chat.empty() ? "creator-1" : "turn-" + chat;
    holder.chat_id = chat;
    holder.label = label;
    auto& table = stage_host::project_path_lock_table();
    std::lock_guard guard(table.mutex);
    table.path_holds.insert_or_assign(std::pair{game, path}, stage_host::PathHold{holder, "res://" + path});
  }
};

TEST_F(HeldElsewhereTest, ListsOtherHoldersOfTheSameProjectOnly) {
  auto connection = open();
  const auto other = make_chat(connection, 7, "Space level");
  hold("/held-test/pong", "a.gd", "chat_own", "main agent");
  hold("/held-test/pong", "b.gd", other.id, "main agent");
  hold("/held-test/pong", "c.gd", "", "the creator");
  hold("/held-test/pong", "d.gd", "", "Blender agent");
  hold("/held-test/pong", "e.gd", "chat_gone", "main agent");
  hold("/held-test/Pong", "f.gd", other.id, "main agent");  // another folder: names differ in case
  hold("/held-test/pong2", "g.gd", other.id, "main agent");

  const auto entries = list_locks_held_elsewhere("/held-test/pong", "chat_own");
  EXPECT_EQ(held_elsewhere_texts(connection, entries),
            (std::vector<std::string>{"res://b.gd (main agent, chat Space level)", "res://c.gd (the creator)",
                                      "res://d.gd (Blender agent)", "res://e.gd (main agent)"}));
}

TEST_F(HeldElsewhereTest, ListsTheFirst40InKeyOrder) {
  for (int i = 0; i < 45; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.gd", i);
    hold("/held-test/many", name, "", "the creator");
  }
  const auto entries = list_locks_held_elsewhere("/held-test/many", "chat_own");
  ASSERT_EQ(entries.size(), 40u);
  EXPECT_EQ(entries.front().path, "res://f00.gd");
  EXPECT_EQ(entries.back().path, "res://f39.gd");
}

}  // namespace
}  // namespace quillory::director
