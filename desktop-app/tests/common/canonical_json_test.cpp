#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/canonical_json.h"
#include "common/line_blocks.h"

namespace quillory::common {
namespace {

using nlohmann::json;

std::string canonical(const json& value) {
  auto bytes = canonical_json_bytes(value);
  EXPECT_TRUE(bytes) << bytes.error().text();
  return bytes ? *bytes : std::string();
}

TEST(CanonicalJson, Vectors) {
  struct Case {
    json value;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {1.0, "1"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-0.0, "0"},
      {-2.5, "-2.5"},
      {123.456, "123.456"},
      {json(9007199254740993ULL), "9007199254740992"},
      {json(-5), "-5"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::string("tab\there\x1f"), R"("tab\there\u001f")"},
      {std::string("a/b\x7f\"\\"), "\"a/b\x7f\\\"\\\\\""},
      {std::string("\xc3\xa9"), "\"\xc3\xa9\""},
      {json{{"b", 1}, {"a", json::array({true, nullptr})}}, R"({"a":[true,null],"b":1})"},
      {json{{"a", 1}, {"a b", 2}}, R"({"a b":2,"a":1})"},
      {json{{"z", json{{"y", 1}, {"x", json::object()}}}, {"e", json::array()}}, R"({"e":[],"z":{"x":{},"y":1}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(canonical(c.value), c.bytes) << c.value.dump();
  const json value = {{"k", {3, 2.25, "s"}}, {"j", nullptr}};
  EXPECT_EQ(canonical(value), canonical(value));
}

TEST(CanonicalJson, ExactIntegersKeepEveryDigit) {
  const json value = {{"b", 18446744073709551615ULL}, {"a", {-9223372036854775807LL - 1, 9007199254740993ULL, 1.5}}};
  EXPECT_EQ(canonical_json_bytes(value, CanonicalIntegers::exact).value(),
            R"({"a":[-9223372036854775808,9007199254740993,1.5],"b":18446744073709551615})");
}

TEST(CanonicalJson, RefusesNumbersThatAreNotFinite) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    auto bytes = canonical_json_bytes(json{{"x", json::array({bad})}});
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().text(), "NaN and +/-Infinity are not permitted in JSON");
  }
}

TEST(NearestLineBlock, Table) {
  const std::vector<std::string> file = {"a", "b", "x", "y", "c", "d", "e", "f", "x", "y"};
  const std::vector<std::string> block = {"x", "y"};
  EXPECT_EQ(find_nearest_line_block(file, block, 5), 2u);
  EXPECT_EQ(find_nearest_line_block(file, block, 6), 8u);
  EXPECT_EQ(find_nearest_line_block(file, block, 0), 2u);
  EXPECT_EQ(find_nearest_line_block(file, file, 9), 0u);
  EXPECT_EQ(find_nearest_line_block(file, std::vector<std::string>{"x", "z"}, 2), std::nullopt);
  EXPECT_EQ(find_nearest_line_block(std::vector<std::string>{}, std::vector<std::string>{}, 3), 0u);
  EXPECT_EQ(find_nearest_line_block(file, std::vector<std::string>{}, 0), std::nullopt);
  EXPECT_EQ(find_nearest_line_block(block, file, 0), std::nullopt);
  // Same length, other bytes: "x " is not "x".
  EXPECT_EQ(find_nearest_line_block(file, std::vector<std::string>{"x "}, 2), std::nullopt);
}

}  // namespace
}  // namespace quillory::common
