#include "common/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace quillory::common {
namespace {

struct ParseCase {
  std::string text;
  std::string error;  // "" when the text must parse; otherwise the whole error text or its code
};

TEST(JsonStrict, RefusesDuplicateKeysAndMalformedText) {
  const ParseCase cases[] = {
      {R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})", ""},  // same name in different objects
      {R"([1,-2,3.5,"x",true,false,null,{}])", ""},
      {R"({"a":1,"a":1})", "json_duplicate_key:a"},
      {R"({"outer":[{"k":1,"x":2,"k":3}]})", "json_duplicate_key:k"},
      {R"({"":1,"":2})", "json_duplicate_key:"},
      {R"({"a\u0062":1,"ab":2})", "json_duplicate_key:ab"},  // escapes compare decoded
      {"", "json_invalid"},
      {R"({"a":1} x)", "json_invalid"},
      {R"({"a":1,})", "json_invalid"},
      {"1e400", "json_invalid"},
      {"\"\xff\"", "json_invalid"},           // invalid UTF-8
      {R"("\ud800")", "json_invalid"},       // lone surrogate
      {"// c\n1", "json_invalid"},           // no comments
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto plain = parse_json_strict(c.text);
    auto ordered = parse_json_strict_ordered(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(plain.has_value()) << plain.error().text();
      EXPECT_TRUE(ordered.has_value());
      continue;
    }
    ASSERT_FALSE(plain.has_value());
    ASSERT_FALSE(ordered.has_value());
    if (c.error.find(':') != std::string::npos) {
      EXPECT_EQ(plain.error().text(), c.error);
      EXPECT_EQ(ordered.error().text(), c.error);
    } else {
      EXPECT_EQ(plain.error().code(), c.error);
      EXPECT_TRUE(plain.error().has_detail());
    }
  }
}

TEST(JsonStrict, OrderedParseAndCompactWriteReproduceTheBytes) {
  const std::string text =
      R"({"zeta":1,"alpha":[true,null,"x",-5,18446744073709551615],"mid":{"b":{},"a":[]}})";
  auto parsed = parse_json_strict_ordered(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(write_json_compact(*parsed), text);

  auto sorted = parse_json_strict(text);
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ(write_json_sorted_compact(*sorted),
            R"({"alpha":[true,null,"x",-5,18446744073709551615],"mid":{"a":[],"b":{}},"zeta":1})");
}

TEST(JsonWrite, EscapingIsPinned) {
  nlohmann::ordered_json value;
  value["text"] = std::string("q\" b\\ s/ \b\f\n\r\t \x01\x1f\x7f é \xF0\x9F\x98\x80");
  value["n"] = 0.1;
  value["whole"] = 2.0;
  value["nan"] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(write_json_compact(value),
            "{\"text\":\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f é \xF0\x9F\x98\x80\","
            "\"n\":0.1,\"whole\":2.0,\"nan\":null}");
}

TEST(JsonWrite, DirectStringWritingMatchesTheWriters) {
  std::string every_ascii_byte;
  for (int c = 0; c < 0x80; ++c) every_ascii_byte.push_back(static_cast<char>(c));
  for (const std::string& text : {every_ascii_byte, std::string(), std::string("\xC3\xA9 \xF0\x9F\x98\x80")}) {
    std::string direct = "x";
    append_json_string(direct, text);
    EXPECT_EQ(direct, "x" + write_json_compact(nlohmann::ordered_json(text)));
  }
}

TEST(JsonWrite, InvalidUtf8IsReplacedOrRefused) {
  nlohmann::ordered_json value = {{"k", std::string("a\xff" "b")}};
  EXPECT_EQ(write_json_compact(value), "{\"k\":\"a\xEF\xBF\xBD" "b\"}");
  auto checked = try_write_json_compact(value);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().code(), "json_invalid_utf8");
  auto sorted = try_write_json_sorted_compact(nlohmann::json{{"k", "fine"}});
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ(*sorted, R"({"k":"fine"})");
}

TEST(JsonStrict, RequireExactKeys) {
  const auto object = *parse_json_strict(R"({"schemaVersion":1,"name":"x"})");
  EXPECT_TRUE(require_exact_keys(object, {"name", "schemaVersion"}).has_value());

  struct Case {
    std::initializer_list<std::string_view> keys;
    std::string error;
  };
  const Case cases[] = {
      {{"name"}, "json_key_unexpected:schemaVersion"},
      {{"name", "schemaVersion", "extra"}, "json_key_missing:extra"},
      {{}, "json_key_unexpected:name"},
  };
  for (const Case& c : cases) {
    auto checked = require_exact_keys(object, c.keys);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().text(), c.error);
  }
  auto array = require_exact_keys(nlohmann::json::array(), {});
  ASSERT_FALSE(array.has_value());
  EXPECT_EQ(array.error().text(), "json_not_object");

  const auto ordered = *parse_json_strict_ordered(R"({"b":1,"a":2})");
  EXPECT_TRUE(require_exact_keys(ordered, {"a", "b"}).has_value());
}

TEST(JsonStrict, IntegerRanges) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> u32;
    std::optional<std::uint64_t> u64;
    std::optional<std::int64_t> i64;
  };
  const Case cases[] = {
      {"0", 0u, 0u, 0},
      {"4294967295", 4294967295u, 4294967295u, 4294967295},
      {"4294967296", std::nullopt, 4294967296u, 4294967296},
      {"18446744073709551615", std::nullopt, 18446744073709551615u, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},  // parses as a float
      {"9223372036854775807", std::nullopt, 9223372036854775807u, 9223372036854775807},
      {"-1", std::nullopt, std::nullopt, -1},
      {"-9223372036854775808", std::nullopt, std::nullopt, INT64_MIN},
      {"1.0", std::nullopt, std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt, std::nullopt},
      {"\"7\"", std::nullopt, std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto plain = *parse_json_strict(c.text);
    EXPECT_EQ(json_u32(plain), c.u32);
    EXPECT_EQ(json_u64(plain), c.u64);
    EXPECT_EQ(json_i64(plain), c.i64);
    const auto ordered = *parse_json_strict_ordered(c.text);
    EXPECT_EQ(json_u64(ordered), c.u64);
  }
  // Values built in code hold signed integers; non-negative ones still count as unsigned.
  EXPECT_EQ(json_u32(nlohmann::json(7)), 7u);
  EXPECT_EQ(json_u32(nlohmann::json(-7)), std::nullopt);
}

}  // namespace
}  // namespace quillory::common
