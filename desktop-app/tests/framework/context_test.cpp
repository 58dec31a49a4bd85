#include "framework/context.h"

#include <gtest/gtest.h>

namespace quillory::framework {
namespace {

TEST(Context, SemanticVersionsAreParsedStrictly) {
  auto version = SemanticVersion::parse("3.7.8");
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, (SemanticVersion{3, 7, 8, "", ""}));
  auto full = SemanticVersion::parse("1.2.3-beta.1+build.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pre_release, "beta.1");
  EXPECT_EQ(full->build, "build.5");
  EXPECT_EQ(full->text(), "1.2.3-beta.1+build.5");
  for (std::string_view bad : {"", "3.7", "3.7.8.1", "03.7.8", "3.7.x", "3..8", "3.7.8-", "3.7.8+", "v3.7.8", "3.7.8-a..b"}) {
    EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
  }
}

TEST(Context, UrlsAndColours) {
  auto url = ParsedUrl::parse("http://LocalHost:8081");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->host, "localhost");
  EXPECT_EQ(url->port, 8081);
  EXPECT_EQ(url->path, "/");
  EXPECT_FALSE(ParsedUrl::parse("not a url"));
  EXPECT_FALSE(ParsedUrl::parse("file:///tmp/x"));

  EXPECT_EQ(RgbaColor::parse("#141414"), (RgbaColor{0x14, 0x14, 0x14, 0xff}));
  EXPECT_EQ(RgbaColor::parse("#ff000080"), (RgbaColor{0xff, 0, 0, 0x80}));
  EXPECT_FALSE(RgbaColor::parse("141414"));
  EXPECT_FALSE(RgbaColor::parse("#14141"));
  EXPECT_FALSE(RgbaColor::parse("#zz1414"));
}

}  // namespace
}  // namespace quillory::framework
