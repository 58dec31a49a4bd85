// The itch.io page record read from `page.json`.

#include <gtest/gtest.h>

#include "itch/command_records.h"

namespace quillory::itch {
namespace {

TEST(ItchRecords, PageRecordRefusesRepeatedKeysAndIgnoresUnknownOnes) {
  EXPECT_EQ(dispatch::read_json_text<ItchioPage>(R"({"url":"u","target":"t","title":"a","title":"b"})").error().text(),
            "duplicate field `title`");
  auto page = dispatch::read_json_text<ItchioPage>(R"({"url":"u","target":"t","title":"a","extra":[1]})");
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, (ItchioPage{"u", "t", "a"}));
}

}  // namespace
}  // namespace quillory::itch
