// Leftover per-turn folders of the outside agents' sessions: real turn folders go with their
// content; files, links and other names stay and are not counted.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "stage_host/served_turn_folders.h"
#include "support/mkdtemp_folder.h"

namespace quillory::stage_host {
namespace {

namespace fs = std::filesystem;

TEST(ServedTurnFolders, RemovesRealTurnFoldersOnly) {
  const fs::path support = test_support::make_temp_folder("quillory-served-");
  ASSERT_FALSE(support.empty());
  auto counts = remove_served_turn_folders(support);
  EXPECT_EQ(counts.removed + counts.left, 0u);

  const fs::path session = support / "codex-app-server-v1" / "sessions" / "s1";
  for (const char* candidate : {"claude-code", "served"}) {
    fs::create_directories(session / candidate / "turn-1" / "inner");
    std::ofstream(session / candidate / "turn-1" / "inner" / "f") << "x";
  }
  std::ofstream(session / "served" / "turn-file") << "x";
  fs::create_directory(session / "served" / "turnx");
  const fs::path outside = support / "outside";
  fs::create_directories(outside / "turn-9");
  fs::create_directory_symlink(outside / "turn-9", session / "served" / "turn-link");
  // A served candidate that is a link is not entered.
  const fs::path other = support / "codex-app-server-v1" / "sessions" / "s2";
  fs::create_directory(other);
  fs::create_directory_symlink(outside, other / "served");

  counts = remove_served_turn_folders(support);
  EXPECT_EQ(counts.removed, 2u);
  EXPECT_EQ(counts.left, 0u);
  EXPECT_FALSE(fs::exists(session / "claude-code" / "turn-1"));
  EXPECT_FALSE(fs::exists(session / "served" / "turn-1"));
  EXPECT_TRUE(fs::exists(session / "served" / "turn-file"));
  EXPECT_TRUE(fs::exists(session / "served" / "turnx"));
  EXPECT_TRUE(fs::is_symlink(session / "served" / "turn-link"));
  EXPECT_TRUE(fs::exists(outside / "turn-9"));
  test_support::remove_temp_folder(support);
}

}  // namespace
}  // namespace quillory::stage_host
