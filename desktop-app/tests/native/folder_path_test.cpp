// Comparison keys of game folder paths.

#include "native/folder_path.h"

#include <gtest/gtest.h>

namespace quillory::native {
namespace {

TEST(FolderPathKey, GivesOneKeyPerFolderAndKeepsCase) {
  EXPECT_EQ(folder_path_key("/home/ann/games/Rocket"), "/home/ann/games/Rocket");
  EXPECT_EQ(folder_path_key("  /home/ann/games/Rocket//\n"), "/home/ann/games/Rocket");
  EXPECT_EQ(folder_path_key("\\home\\ann\\games\\Rocket\\"), "/home/ann/games/Rocket");
  EXPECT_EQ(folder_path_key("/"), "/");
  EXPECT_EQ(folder_path_key("///"), "/");
  EXPECT_EQ(folder_path_key(""), "");
  // Folder names on this system differ by case: these are two folders.
  EXPECT_NE(folder_path_key("/home/ann/games/rocket"), folder_path_key("/home/ann/games/Rocket"));
}

}  // namespace
}  // namespace quillory::native
