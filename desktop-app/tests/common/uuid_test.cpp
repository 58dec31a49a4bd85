#include "common/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace quillory::common {
namespace {

TEST(Uuid, NewIdsAreCanonicalAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid_v4();
    ASSERT_TRUE(is_canonical_uuid_v4(id)) << id;
    EXPECT_EQ(parse_uuid_loose(id), id);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, CanonicalCheckIsStrict) {
  const struct {
    const char* text;
    bool canonical;
  } cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"00000000-0000-4000-8000-000000000000", true},
      {"ffffffff-ffff-4fff-bfff-ffffffffffff", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},  // upper case
      {"0f8fad5b-d9cb-169f-a165-70867728950e", false},  // version 1
      {"0f8fad5b-d9cb-469f-c165-70867728950e", false},  // variant c
      {"0f8fad5bd9cb469fa16570867728950e", false},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
      {"0f8fad5b_d9cb-469f-a165-70867728950e", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_canonical_uuid_v4(c.text), c.canonical) << c.text;
}

TEST(Uuid, LooseParserGivesTheCanonicalForm) {
  const std::string canonical = "0f8fad5b-d9cb-169f-a165-70867728950e";
  const struct {
    const char* text;
    std::optional<std::string> parsed;
  } cases[] = {
      {"0f8fad5b-d9cb-169f-a165-70867728950e", canonical},
      {"0F8FAD5B-D9CB-169F-A165-70867728950E", canonical},
      {"{0f8fad5b-d9cb-169f-a165-70867728950e}", canonical},
      {"0f8fad5bd9cb169fa16570867728950e", canonical},
      {"{0F8FAD5BD9CB169FA16570867728950E}", canonical},
      {"{0f8fad5b-d9cb-169f-a165-70867728950e", std::nullopt},
      {"0f8fad5b-d9cb169f-a165-70867728950e0", std::nullopt},  // hyphen out of place
      {"0f8fad5b-d9cb-169f-a165-70867728950z", std::nullopt},
      {" 0f8fad5b-d9cb-169f-a165-70867728950e", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_uuid_loose(c.text), c.parsed) << c.text;
}

}  // namespace
}  // namespace quillory::common
