// Launch facts reported by an agent: the value the app uses for each fact, and the invalid-fact
// message.

#include "agent_launch/launch_facts.h"

#include <gtest/gtest.h>

#include <string>

namespace quillory::agent_launch {
namespace {

constexpr const char* kInvalid =
    "launch_fact_invalid: fact is steamworks (started, has_account, verified), release (steam, already_on_steam, "
    "itch, web, elsewhere, undecided, not_releasing) or window (one line).";

TEST(LaunchFacts, ValuesUsedPerFact) {
  std::string long_window;
  for (int line = 0; line < 10; ++line) long_window += "word" + std::to_string(line) + " of the window\n  ";
  struct Case {
    std::string fact, value;
    std::string expected;  // the value used, or the error text
  };
  const Case cases[] = {
      {"release", "Already on Steam", "already_on_steam"},
      {"release", "  already_on_STEAM ", "already_on_steam"},
      {"release", "ALREADY   on\tsteam", "already_on_steam"},
      {"release", "itch.io", "itch"},
      {"release", "itch", "itch"},
      {"release", "Somewhere else", "elsewhere"},
      {"release", "not releasing", "not_releasing"},
      {"release", "the moon", kInvalid},
      {" window ", "  Spring\n 2027  ", "Spring 2027"},
      {"window", " \n\t", kInvalid},
      {"steamworks", "has_account", "has_account"},
      {"steamworks", "Verified", kInvalid},
      {"price", "5", kInvalid},
  };
  for (const auto& c : cases) {
    auto used = launch_fact_value(c.fact, c.value);
    const std::string got = used ? *used : used.error().text();
    EXPECT_EQ(got, c.expected) << c.fact << "=" << c.value;
  }
  // A window over several lines comes out as its first 80 characters on one line.
  const std::string window = *launch_fact_value("window", long_window);
  EXPECT_EQ(window.size(), 80u);
  EXPECT_EQ(window.find('\n'), std::string::npos);
  EXPECT_TRUE(window.starts_with("word0 of the window word1 of the window"));
  EXPECT_EQ(*launch_fact_value("window", std::string(79, 'a') + "\xC3\xA9\xC3\xA9"), std::string(79, 'a') + "\xC3\xA9");
}

TEST(LaunchFacts, AnswersSayWhatIsNotBuilt) {
  auto invalid = answer_agent_launch_fact("/g", {{"fact", "window"}, {"value", 3}});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().text(), kInvalid);
  auto valid = answer_agent_launch_fact("/g", {{"fact", "release"}, {"value", "Web"}});
  ASSERT_FALSE(valid);
  EXPECT_EQ(valid.error().text(), "answer_agent_launch_fact_not_built");
}

}  // namespace
}  // namespace quillory::agent_launch
