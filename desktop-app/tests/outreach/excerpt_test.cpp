// One-line excerpts of free text.

#include <gtest/gtest.h>

#include "outreach/excerpt.h"

namespace quillory::outreach {
namespace {

TEST(OneLineExcerpt, CollapsesWhiteSpaceAndCutsByCharacters) {
  EXPECT_EQ(one_line_excerpt(""), std::nullopt);
  EXPECT_EQ(one_line_excerpt(" \n\t "), std::nullopt);
  EXPECT_EQ(one_line_excerpt("  a\n\n b\u00a0c  "), "a b c");
  const std::string accented = std::string(300, 'x') + "\xc3\xa9";
  EXPECT_EQ(one_line_excerpt(accented)->size(), 240u);
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(one_line_excerpt(wide)->size(), 480u);  // 240 two-byte characters
}

}  // namespace
}  // namespace quillory::outreach
