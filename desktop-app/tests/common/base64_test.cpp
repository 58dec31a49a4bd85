#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::common {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, Rfc4648Vectors) {
  const struct {
    const char* plain;
    const char* standard;
    const char* url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(base64_encode(c.plain), c.standard);
    EXPECT_EQ(base64url_encode_no_pad(c.plain), c.url);
    auto standard = base64_decode(c.standard);
    ASSERT_TRUE(standard.has_value()) << standard.error().text();
    EXPECT_EQ(as_text(*standard), c.plain);
    auto url = base64url_decode_no_pad(c.url);
    ASSERT_TRUE(url.has_value()) << url.error().text();
    EXPECT_EQ(as_text(*url), c.plain);
  }
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(*base64_decode(base64_encode(all)), all);
  EXPECT_EQ(*base64url_decode_no_pad(base64url_encode_no_pad(all)), all);
}

TEST(Base64, DecodingIsStrict) {
  const struct {
    const char* text;
    bool url;
    const char* error;
  } cases[] = {
      {"Zg=", false, "base64_invalid:length"},
      {"Zg", false, "base64_invalid:length"},
      {"Zm9v\n", false, "base64_invalid:length"},
      {"Zm 9", false, "base64_invalid:character"},
      {"Zm-_", false, "base64_invalid:character"},
      {"Z===", false, "base64_invalid:padding"},
      {"Zg==Zm9v", false, "base64_invalid:padding"},
      {"Zh==", false, "base64_invalid:trailing_bits"},
      {"Zm9=", false, "base64_invalid:trailing_bits"},
      {"Zg==", true, "base64_invalid:padding"},
      {"Z", true, "base64_invalid:length"},
      {"+/+/", true, "base64_invalid:character"},
      {"Zh", true, "base64_invalid:trailing_bits"},
  };
  for (const auto& c : cases) {
    auto decoded = c.url ? base64url_decode_no_pad(c.text) : base64_decode(c.text);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error().text(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace quillory::common
