// Unicode white space, scalar-value counting and cutting, UTF-8 checks.

#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::common {
namespace {

TEST(Text, TrimsAndSplitsAtUnicodeWhiteSpace) {
  // U+3000 ideographic space, U+00A0 no-break space, U+2028 line separator.
  EXPECT_EQ(trim_unicode_white_space("\u3000\t a b\u00a0\n"), "a b");
  EXPECT_EQ(trim_unicode_white_space(" \u2028 "), "");
  EXPECT_EQ(trim_unicode_white_space(""), "");
  // U+200B zero-width space is not White_Space.
  EXPECT_EQ(trim_unicode_white_space("\u200bx\u200b"), "\u200bx\u200b");
  // A malformed byte is kept, never read as white space.
  EXPECT_EQ(trim_unicode_white_space(" \xc2 "), "\xc2");
  EXPECT_EQ(split_unicode_white_space("  one\t\ttwo\u3000three  "),
            (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_TRUE(split_unicode_white_space(" \u00a0 ").empty());
}

TEST(Text, CountsAndCutsByScalarValues) {
  const std::string text = "a\u00e9\u20ac\U0001F600";  // 1, 2, 3 and 4 bytes
  EXPECT_EQ(count_scalar_values(text), 4u);
  EXPECT_EQ(first_scalar_values(text, 0), "");
  EXPECT_EQ(first_scalar_values(text, 3), "a\u00e9\u20ac");
  EXPECT_EQ(first_scalar_values(text, 9), text);
  EXPECT_EQ(count_scalar_values("\xff\xfe"), 2u);
  // Byte cuts step back to the start of the character they would split.
  EXPECT_EQ(cut_at_char_boundary(text, 5), "a\u00e9");
  EXPECT_EQ(cut_at_char_boundary(text, 6), "a\u00e9\u20ac");
}

TEST(Text, SplitsLinesAtLineFeedsAndCarriageReturnLineFeeds) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("\n"), Lines{""});
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (Lines{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines("a\rb\r\n"), Lines{"a\rb"});  // a lone carriage return stays in its line
}

TEST(Text, ChecksWellFormedUtf8) {
  EXPECT_TRUE(is_valid_utf8("plain \u00e9 \U0010FFFF"));
  for (const std::string& bad :
       std::vector<std::string>{"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad.size();
  }
}

TEST(Text, ReadsOneSequenceWithTheBytesAReplacementStandsFor) {
  struct Case {
    std::string text;
    std::size_t at;
    std::size_t length;
    bool valid;
    char32_t value;
  };
  const std::vector<Case> cases{
      {"a\u00e9", 0, 1, true, U'a'},
      {"a\u00e9", 1, 2, true, 0xE9},
      {"\U0001F600", 0, 4, true, 0x1F600},
      {"\U0010FFFF", 0, 4, true, 0x10FFFF},
      {"\xe2\x82", 0, 2, false, 0},          // cut short at the end of the text
      {"\xf0\x9f\x98z", 0, 3, false, 0},     // cut short by a byte that continues nothing
      {"\x80", 0, 1, false, 0},               // a stray continuation byte
      {"\xc0\xaf", 0, 1, false, 0},           // an overlong lead
      {"\xe0\x80\x80", 0, 1, false, 0},       // an overlong three-byte form
      {"\xed\xa0\x80", 0, 1, false, 0},       // a surrogate
      {"\xf4\x90\x80\x80", 0, 1, false, 0},   // past U+10FFFF
  };
  for (const Case& c : cases) {
    const Utf8Sequence sequence = utf8_sequence_at(c.text, c.at);
    EXPECT_EQ(sequence.length, c.length) << c.text;
    EXPECT_EQ(sequence.valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(sequence.value, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace quillory::common

namespace quillory::common {
namespace {

TEST(UnicodeLower, EveryScriptFinalSigmaAndIllFormedBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Scenes/Player.TSCN", "scenes/player.tscn"},
      {"ÜBER ΟΔΟΣ", "über οδος"},
      {"ΣΑ Σ", "σα ς"},                       // a lone capital sigma is no word end
      {"ΟΔΟΣ.png", "οδος.png"},               // final before a point
      {"İ", "i\xCC\x87"},                     // one character becomes two
      {std::string("A\xFF" "B\0C", 5), std::string("a\xFF" "b\0c", 5)},
      {"", ""},
  };
  for (const auto& [text, lowered] : cases) EXPECT_EQ(unicode_lower(text), lowered) << text;
}

TEST(UnicodeLower, AlphanumericOfEveryScript) {
  for (char32_t c : {U'a', U'Z', U'7', U'ü', U'ω', U'٣', U'漢'}) EXPECT_TRUE(is_unicode_alphanumeric(c)) << int(c);
  for (char32_t c : {U'_', U'-', U' ', U'.', U'/', U'€'}) EXPECT_FALSE(is_unicode_alphanumeric(c)) << int(c);
}

}  // namespace
}  // namespace quillory::common
