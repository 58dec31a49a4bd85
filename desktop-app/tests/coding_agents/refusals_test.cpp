#include "coding_agents/refusals.h"

#include <gtest/gtest.h>

namespace quillory::coding_agents {
namespace {

TEST(ClaudeCodeRefusals, PhrasesInTheirOrder) {
  struct Case {
    const char* text;
    std::optional<ClaudeCodeRefusal> refusal;
  };
  const Case cases[] = {
      {"Your organization HAS DISABLED Claude subscription access", ClaudeCodeRefusal::organisation_disabled},
      {"Claude Code access has not been granted", ClaudeCodeRefusal::organisation_disabled},
      {"This service is unavailable in region", ClaudeCodeRefusal::region},
      {"Not available in your country", ClaudeCodeRefusal::region},
      {"Account does not have access to Claude Code", ClaudeCodeRefusal::no_access},
      {"Claude Max or Pro is required", ClaudeCodeRefusal::no_access},
      {"unavailable in region; max or pro is required", ClaudeCodeRefusal::region},
      {"rate limited", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_claude_code_refusal(c.text), c.refusal) << c.text;
  classify_claude_code_refusal("max or pro is required");
  classify_claude_code_refusal("nothing known");
  EXPECT_EQ(last_claude_code_refusal(), ClaudeCodeRefusal::no_access);
}

}  // namespace
}  // namespace quillory::coding_agents
