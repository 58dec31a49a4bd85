// The file-dialog ask read and written as a record of the command family.

#include <gtest/gtest.h>

#include <vector>

#include "project_stage/command_records.h"

namespace quillory::project_stage {
namespace {

TEST(FileDialogAskRecord, IsReadAndWrittenWithItsFilterPairs) {
  auto ask = dispatch::read_json_text<FileDialogAsk>(
      R"({"kind":"open","title":"Pick","filters":[["Images",["png","jpg"]]],"canCreateDirectories":false})");
  ASSERT_TRUE(ask) << ask.error().text();
  EXPECT_EQ(ask->filters, (std::vector<FileDialogFilter>{{"Images", {"png", "jpg"}}}));
  EXPECT_EQ(ask->default_path, std::nullopt);
  EXPECT_EQ(dispatch::read_json_text<FileDialogAsk>(R"({"kind":"open","filters":[["Images"]],"canCreateDirectories":true})")
                .error()
                .text(),
            "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(dispatch::write_json(*ask).dump(),
            R"({"kind":"open","title":"Pick","filters":[["Images",["png","jpg"]]],"canCreateDirectories":false})");
}

}  // namespace
}  // namespace quillory::project_stage
