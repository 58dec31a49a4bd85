#include "director/assistant_text.h"

#include <gtest/gtest.h>

#include "director/turn_output_fixture.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

class AssistantText : public testing::TurnOutputTest {
 protected:
  common::Result<void> write() { return apply_assistant_text(state_, platform::clock().now()); }
  static std::string error_of(const common::Result<void>& result) { return result ? "<ok>" : result.error().text(); }
};

TEST_F(AssistantText, IndexesZeroZeroOneMakeTwoMessagesInIndexOrder) {
  append_assistant_delta(state_, "Hello", 0);
  append_assistant_delta(state_, " there", 0);
  append_assistant_delta(state_, "Second", 1);
  ASSERT_TRUE(write());

  const auto rows = messages();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].role, "assistant");
  EXPECT_EQ(rows[0].id, state_.text_segments[0].message_id);
  EXPECT_EQ(rows[0].content, "Hello there");
  EXPECT_EQ(rows[1].id, state_.text_segments[1].message_id);
  EXPECT_EQ(rows[1].content, "Second");
  EXPECT_EQ(state_.changes, 2u);
  EXPECT_FALSE(state_.text_segments[0].dirty);
}

TEST_F(AssistantText, AnIndexPastTheEndAlwaysAddsOneSegment) {
  append_assistant_delta(state_, "a", 0);
  append_assistant_delta(state_, "b", 7);
  append_assistant_delta(state_, "c", 7);
  ASSERT_EQ(state_.text_segments.size(), 3u);
  EXPECT_EQ(state_.text_segments[1].text, "b");
  EXPECT_EQ(state_.text_segments[2].text, "c");
}

TEST_F(AssistantText, MoreTextRewritesTheSameMessageWithTheWholeTrimmedText) {
  append_assistant_delta(state_, "  Building", 0);
  ASSERT_TRUE(write());
  append_assistant_delta(state_, " the level.\n\n", 0);
  ASSERT_TRUE(write());
  // Nothing changed: nothing written.
  ASSERT_TRUE(write());

  const auto rows = messages();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].content, "Building the level.");
  EXPECT_EQ(rows[0].revision, 1);
  EXPECT_EQ(state_.text_segments[0].text, "  Building the level.\n\n");
  EXPECT_EQ(state_.changes, 2u);
}

TEST_F(AssistantText, BlankTextIsNotWrittenAndWaitsForRealText) {
  register_turn_timing(state_.turn.turn_key);
  append_assistant_delta(state_, " \n\u3000", 0);
  EXPECT_FALSE(state_.first_text_seen);
  EXPECT_FALSE(turn_timing(state_.turn.turn_key)->first_text);
  const auto now = platform::clock().now();
  ASSERT_TRUE(apply_assistant_text(state_, now));
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(state_.text_segments[0].dirty);
  EXPECT_EQ(state_.last_text_write, now);

  append_assistant_delta(state_, "Done", 0);
  EXPECT_TRUE(turn_timing(state_.turn.turn_key)->first_text);
  ASSERT_TRUE(write());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].content, "Done");
}

TEST_F(AssistantText, TextOverTwoHundredThousandBytesIsNotWrittenButTheOthersAre) {
  struct Case {
    std::size_t bytes;
    std::string result;
    std::size_t written;
  };
  const Case cases[] = {{200'000, "<ok>", 3}, {200'001, "local_director_assistant_text_oversize", 2}};
  for (const auto& c : cases) {
    TurnOutputState state = make_state(make_chat());
    append_assistant_delta(state, "first", 0);
    append_assistant_delta(state, "\n" + std::string(c.bytes, 'x') + "\n", 1);
    append_assistant_delta(state, "third", 2);
    EXPECT_EQ(error_of(apply_assistant_text(state, platform::clock().now())), c.result) << c.bytes;
    EXPECT_EQ(messages(state.chat_id).size(), c.written) << c.bytes;
    EXPECT_FALSE(state.text_segments[1].dirty) << c.bytes;
    // The long segment is not tried again until more text comes.
    EXPECT_EQ(error_of(apply_assistant_text(state, platform::clock().now())), "<ok>") << c.bytes;
  }
}

TEST_F(AssistantText, AStoppedTurnWritesNothingAndKeepsTheTextDirty) {
  append_assistant_delta(state_, "Hello", 0);
  ASSERT_TRUE(write());
  append_assistant_delta(state_, " again", 0);
  append_assistant_delta(state_, "More", 1);
  stop();
  ASSERT_TRUE(write());
  const auto rows = messages();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].content, "Hello");
  EXPECT_TRUE(state_.text_segments[0].dirty);
  EXPECT_TRUE(state_.text_segments[1].dirty);
  EXPECT_EQ(state_.changes, 1u);
}

}  // namespace
}  // namespace quillory::director
