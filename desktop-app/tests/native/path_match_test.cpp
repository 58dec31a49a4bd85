// Whether two folder paths name the same place.

#include "native/path_match.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/mkdtemp_folder.h"

namespace quillory::native {
namespace {

namespace fs = std::filesystem;

TEST(PathsMatch, ComparesComponentsOfPathsThatDoNotResolve) {
  struct Case {
    const char* left;
    const char* right;
    bool same;
  };
  const Case cases[] = {
      {"/no/such/game", "/no/such/game", true},
      {"/no/such/game/", "/no/such/game", true},
      {"/no//such/./game", "/no/such/game", true},
      {"/no/such/Game", "/no/such/game", false},  // names differ by case on this system
      {"/no/such/../game", "/no/game", false},    // ".." is not resolved without the folders
      {"no/such/game", "/no/such/game", false},
      {"./game", "game", false},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_match(c.left, c.right), c.same) << c.left << " vs " << c.right;
}

TEST(PathsMatch, ResolvesLinksWhenBothPathsExist) {
  const fs::path base = test_support::make_temp_folder("quillory-paths-match-");
  ASSERT_FALSE(base.empty());
  fs::create_directory(base / "game");
  fs::create_directory(base / "other");
  fs::create_directory_symlink(base / "game", base / "link");
  EXPECT_TRUE(paths_match((base / "link").string(), (base / "game").string()));
  EXPECT_TRUE(paths_match((base / "other" / ".." / "game").string(), (base / "game/").string()));
  EXPECT_FALSE(paths_match((base / "other").string(), (base / "game").string()));
  // One side missing: the texts as given decide.
  EXPECT_FALSE(paths_match((base / "link").string(), (base / "gone").string()));
  test_support::remove_temp_folder(base);
}

}  // namespace
}  // namespace quillory::native
