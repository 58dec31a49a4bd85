// The unbuilt scaffold check says it cannot run yet instead of answering for a folder.

#include "project_stage/unbuilt_scaffold.h"

#include <gtest/gtest.h>

#include "support/mkdtemp_folder.h"

namespace quillory::project_stage {
namespace {

TEST(UnbuiltScaffold, TheCheckIsNotBuilt) {
  const auto folder = test_support::make_temp_folder("quillory-unbuilt-");
  ASSERT_FALSE(folder.empty());
  auto root = path_policy::open_project_root(folder.string());
  ASSERT_TRUE(root);
  auto checked = check_unbuilt_scaffold(*root);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(), "check_unbuilt_scaffold_not_built");
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::project_stage
