// The unbuilt scaffold check and writer say they cannot run yet instead of answering for a
// folder; records compare by name and world kind.

#include "project_stage/unbuilt_scaffold.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/mkdtemp_folder.h"

namespace quillory::project_stage {
namespace {

TEST(UnbuiltScaffold, TheCheckAndTheWriterAreNotBuilt) {
  const auto folder = test_support::make_temp_folder("quillory-unbuilt-");
  ASSERT_FALSE(folder.empty());
  auto root = path_policy::open_project_root(folder.string());
  ASSERT_TRUE(root);
  auto checked = check_unbuilt_scaffold(*root);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(), "check_unbuilt_scaffold_not_built");
  auto created = create_unbuilt_project(*root, "Game", "2d");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), "create_unbuilt_project_not_built");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  test_support::remove_temp_folder(folder);
}

TEST(UnbuiltScaffold, RecordsEqualByNameAndWorldKind) {
  EXPECT_TRUE(unbuilt_project_record_equal({"Game", "2d"}, {"Game", "2d"}));
  EXPECT_FALSE(unbuilt_project_record_equal({"Game", "2d"}, {"Game", "3d"}));
  EXPECT_FALSE(unbuilt_project_record_equal({"Game", "2d"}, {"game", "2d"}));
}

}  // namespace
}  // namespace quillory::project_stage
