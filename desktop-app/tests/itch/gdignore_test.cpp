// The empty .gdignore that keeps the engine out of the program's folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "itch/gdignore.h"
#include "support/mkdtemp_folder.h"

namespace quillory::itch {
namespace {

namespace fs = std::filesystem;

TEST(Gdignore, MadeWithItsFolderAndAnExistingOneKept) {
  const fs::path root = test_support::make_temp_folder("quillory-gdignore-");
  ASSERT_FALSE(root.empty());
  ASSERT_TRUE(ensure_gdignore(root / "a" / "b").has_value());
  EXPECT_EQ(fs::file_size(root / "a" / "b" / ".gdignore"), 0u);
  std::ofstream(root / ".gdignore") << "kept";
  ASSERT_TRUE(ensure_gdignore(root).has_value());
  EXPECT_EQ(fs::file_size(root / ".gdignore"), 4u);
  std::ofstream(root / "file") << "x";
  ::testing::internal::CaptureStderr();
  auto failed = ensure_gdignore(root / "file");
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("gdignore_unwritten:"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code(), "gdignore_unwritten");
  test_support::remove_temp_folder(root);
}

}  // namespace
}  // namespace quillory::itch
