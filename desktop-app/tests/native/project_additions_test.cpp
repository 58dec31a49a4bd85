// Whether a project carries the record of what the program added to it.

#include "native/project_additions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "path_policy/project_root.h"
#include "support/mkdtemp_folder.h"

namespace quillory::native {
namespace {

namespace fs = std::filesystem;

TEST(ProjectAdditions, RecordPresentOnlyWhenItReadsWithItsSchema) {
  const fs::path folder = test_support::make_temp_folder("quillory-additions-");
  ASSERT_FALSE(folder.empty());
  auto root = path_policy::open_project_root(folder.string());
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_FALSE(has_project_additions_record(*root));
  fs::create_directories(folder / ".quillory");
  std::ofstream(folder / ".quillory" / "added.json") << "{not json";
  EXPECT_FALSE(has_project_additions_record(*root));
  std::ofstream(folder / ".quillory" / "added.json", std::ios::trunc) << R"({"schemaVersion":"other"})";
  EXPECT_FALSE(has_project_additions_record(*root));
  std::ofstream(folder / ".quillory" / "added.json", std::ios::trunc)
      << R"({"schemaVersion":")" << kProjectAdditionsSchema << R"(","paths":[],"settings":[],"blocks":[]})";
  EXPECT_TRUE(has_project_additions_record(*root));
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::native
