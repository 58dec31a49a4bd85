// Reasoning-effort words the outside coding agents accept.

#include "coding_agents/identifiers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::coding_agents {
namespace {

TEST(ShortLowercaseIdentifier, AcceptsOnlyTheShortForm) {
  for (const std::string& good :
       std::vector<std::string>{"a", "minimal", "x-high", "max_2", std::string(32, 'z')}) {
    EXPECT_TRUE(is_short_lowercase_identifier(good)) << good;
  }
  for (const std::string& bad :
       std::vector<std::string>{"", "High", "2x", "-a", "_a", "a b", "a.b", std::string(33, 'z'), "\u00e9"}) {
    EXPECT_FALSE(is_short_lowercase_identifier(bad)) << bad;
  }
}

}  // namespace
}  // namespace quillory::coding_agents
