// Automatic chat titles: the first-message title, the generated title and what a rename freezes.

#include "local_state/chat_titles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/text.h"
#include "local_state/messages.h"
#include "local_state/settings.h"
#include "local_state_fixture.h"

namespace quillory::local_state::testing {
namespace {

class ChatTitlesTest : public ConnectedLocalStateTest {
 protected:
  void SetUp() override {
    ConnectedLocalStateTest::SetUp();
    chat_ = make_chat(db());
  }
  std::string title() { return (*get_chat(db(), chat_.id))->title; }
  std::optional<std::string> source() { return *read_setting(db(), "chat-title-source-v1:" + chat_.id); }

  ChatRow chat_;
};

TEST_F(ChatTitlesTest, FirstMessageThenGeneratedThenNothing) {
  EXPECT_TRUE(*first_message_title_pending(db(), chat_.id, 0));
  ASSERT_TRUE(insert_chat_message(db(), chat_.id, "user", "make a rocket game").has_value());
  EXPECT_FALSE(*first_message_title_pending(db(), chat_.id, 0));
  EXPECT_TRUE(*first_message_title_pending(db(), chat_.id, 1));
  EXPECT_ERROR(first_message_title_pending(db(), "chat_missing", 1), "chat_not_found");

  const std::string before = (*get_chat(db(), chat_.id))->updated_at;
  EXPECT_TRUE(*apply_first_message_title(db(), chat_.id, "make a rocket game"));
  EXPECT_EQ(title(), "make a rocket game");
  EXPECT_EQ(source(), std::optional<std::string>("first_message"));
  EXPECT_FALSE(*first_message_title_pending(db(), chat_.id, 1));
  EXPECT_FALSE(*apply_first_message_title(db(), chat_.id, "another"));

  EXPECT_TRUE(*apply_generated_chat_title(db(), chat_.id, "  Rocket Arena  "));
  EXPECT_EQ(title(), "Rocket Arena");
  EXPECT_EQ(source(), std::optional<std::string>("generated"));
  EXPECT_FALSE(*apply_generated_chat_title(db(), chat_.id, "Rocket Arena II"));
  EXPECT_FALSE(*apply_first_message_title(db(), chat_.id, "again"));
  EXPECT_EQ(title(), "Rocket Arena");
  EXPECT_EQ((*get_chat(db(), chat_.id))->updated_at, before);

  EXPECT_FALSE(*apply_first_message_title(db(), "chat_missing", "x"));
  EXPECT_ERROR(apply_generated_chat_title(db(), "chat_missing", "x"), "chat_not_found");
}

TEST_F(ChatTitlesTest, ARenameOrAChosenTitleIsNeverReplaced) {
  ASSERT_TRUE(rename_chat_row(db(), chat_.id, "New chat").has_value());
  EXPECT_FALSE(*first_message_title_pending(db(), chat_.id, 1));
  EXPECT_FALSE(*apply_first_message_title(db(), chat_.id, "drawn"));
  EXPECT_FALSE(*apply_generated_chat_title(db(), chat_.id, "generated"));
  EXPECT_EQ(title(), "New chat");
  EXPECT_EQ(source(), std::optional<std::string>("manual"));

  const ChatRow chosen = make_chat(db(), 8, "My game");
  EXPECT_FALSE(*apply_first_message_title(db(), chosen.id, "drawn"));
  EXPECT_FALSE(*apply_generated_chat_title(db(), chosen.id, "generated"));
  EXPECT_EQ((*get_chat(db(), chosen.id))->title, "My game");
}

TEST_F(ChatTitlesTest, GeneratedTitleRules) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "\u20ac";  // three bytes each
  for (const std::string& bad :
       std::vector<std::string>{std::string(""), std::string(" \u3000 "), hundred + "\u20ac",
                                std::string("two\nlines"), std::string("a\rb"), std::string(" New chat "),
                                std::string("New session"), std::string("bad \xff byte")}) {
    EXPECT_ERROR(apply_generated_chat_title(db(), chat_.id, bad), "automatic_chat_title_invalid");
  }
  EXPECT_EQ(title(), "New chat");
  EXPECT_EQ(source(), std::nullopt);
  EXPECT_TRUE(*apply_generated_chat_title(db(), chat_.id, hundred));
  EXPECT_EQ(title(), hundred);
  const ChatRow other = make_chat(db(), 9);
  EXPECT_TRUE(*apply_generated_chat_title(db(), other.id, "New chat!"));
}

TEST(FirstMessageTitle, DrawsWordsFromTheFirstLineThatIsNotBlank) {
  EXPECT_EQ(draw_first_message_title(" \n\t\r\n\u3000"), std::nullopt);
  EXPECT_EQ(draw_first_message_title(""), std::nullopt);
  EXPECT_EQ(draw_first_message_title("\r\n  \n  make\ta  \u00a0rocket \r\nsecond line"),
            std::optional<std::string>("make a rocket"));
  // A carriage return that ends no line is white space inside the line.
  EXPECT_EQ(draw_first_message_title("\n last\rline\r"), std::optional<std::string>("last line"));
  EXPECT_EQ(draw_first_message_title("New chat"), std::nullopt);
  EXPECT_EQ(draw_first_message_title("  New   session "), std::nullopt);
  EXPECT_EQ(draw_first_message_title("new chat"), std::optional<std::string>("new chat"));
}

TEST(FirstMessageTitle, CutsAtSixtyScalarValuesNeverInsideOne) {
  // Single-spaced words, 60 characters in all: the line unchanged, without ellipsis.
  std::string line;
  for (int i = 0; i < 12; ++i) line += (i ? " " : "") + std::string("w\u00e9\U0001F680d");
  line += "d";
  ASSERT_EQ(common::count_scalar_values(line), 60u);
  EXPECT_EQ(draw_first_message_title(line), std::optional<std::string>(line));
  // One more word: the title ends at the last word that fits, then the ellipsis.
  EXPECT_EQ(draw_first_message_title(line + " x"), std::optional<std::string>(line + "\u2026"));
  const std::string shorter = line.substr(0, line.size() - 1);  // 59 characters
  EXPECT_EQ(draw_first_message_title(shorter + " x"), std::optional<std::string>(shorter + "\u2026"));
  EXPECT_EQ(draw_first_message_title("a " + shorter),
            std::optional<std::string>("a " + shorter.substr(0, shorter.rfind(' ')) + "\u2026"));

  // One word of 70 characters, each four bytes: its first 60 characters and the ellipsis.
  std::string word;
  for (int i = 0; i < 70; ++i) word += "\U0001F680";
  auto cut = draw_first_message_title(word + " tail");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(*cut, word.substr(0, 60 * 4) + "\u2026");
  EXPECT_TRUE(common::is_valid_utf8(*cut));
  EXPECT_EQ(common::count_scalar_values(*cut), 61u);
}

}  // namespace
}  // namespace quillory::local_state::testing
