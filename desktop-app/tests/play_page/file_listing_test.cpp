#include "play_page/file_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/mkdtemp_folder.h"

namespace quillory::play_page {
namespace {

namespace fs = std::filesystem;

TEST(FileListing, FilesBeneathWithoutLinksOrDotFolders) {
  const fs::path folder = test_support::make_temp_folder("quillory-play-list-");
  fs::create_directories(folder / "scenes" / "levels");
  fs::create_directories(folder / ".godot" / "imported");
  std::ofstream(folder / "project.godot") << "x";
  std::ofstream(folder / ".hidden_file") << "x";  // a dot file is listed, only dot folders are not entered
  std::ofstream(folder / "scenes" / "main.tscn") << "x";
  std::ofstream(folder / "scenes" / "levels" / "one.tscn") << "x";
  std::ofstream(folder / ".godot" / "imported" / "cache") << "x";
  fs::create_symlink(folder / "scenes", folder / "linked_folder");
  fs::create_symlink(folder / "project.godot", folder / "linked_file");
  auto files = list_files_recursive(folder);
  ASSERT_TRUE(files) << files.error().text();
  EXPECT_EQ(*files, (std::vector<std::string>{".hidden_file", "project.godot", "scenes/levels/one.tscn",
                                              "scenes/main.tscn"}));
  test_support::remove_temp_folder(folder);
}

TEST(FileListing, NothingDeeperThanTheLimitAndAMissingFolderFails) {
  const fs::path folder = test_support::make_temp_folder("quillory-play-deep-");
  fs::path at = folder;
  for (int depth = 0; depth <= kListingDepthLimit; ++depth) {
    at /= "d";
    fs::create_directory(at);
    std::ofstream(at / "f") << "x";
  }
  auto files = list_files_recursive(folder);
  ASSERT_TRUE(files) << files.error().text();
  ASSERT_EQ(files->size(), static_cast<std::size_t>(kListingDepthLimit));
  // The deepest file listed lies in the 64th folder; the one in the 65th is not reached.
  const auto slashes = [](const std::string& path) { return std::count(path.begin(), path.end(), '/'); };
  const auto deepest = std::max_element(files->begin(), files->end(),
                                        [&](const std::string& a, const std::string& b) { return slashes(a) < slashes(b); });
  EXPECT_EQ(slashes(*deepest), kListingDepthLimit);
  EXPECT_FALSE(list_files_recursive(folder / "missing"));
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::play_page
