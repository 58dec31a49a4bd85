// The app's own folders in a game and the C# files that are the user's own.

#include "project_stage/managed_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::project_stage {
namespace {

TEST(ManagedPaths, RootsTheirContentsAndTheFoldersAboveThem) {
  for (const char* path : {"stage_generated", "stage_generated/a.gd", "addons", ".quillory", "addons/limboai/x/y.cs",
                           ".quillory/stage-capabilities"}) {
    EXPECT_TRUE(is_app_managed_project_path(path)) << path;
  }
  for (const char* path : {"", "stage_generated2", "addons/limboai2/a.cs", "Addons/limboai", "add", ".quillory/tmp",
                           "scripts/Player.cs"}) {
    EXPECT_FALSE(is_app_managed_project_path(path)) << path;
  }
}

TEST(ManagedPaths, OwnCsharpFiles) {
  const std::vector<std::string> prefixes{"vendor/"};
  EXPECT_TRUE(is_own_csharp_file("scripts/Player.cs", prefixes));
  EXPECT_TRUE(is_own_csharp_file("scripts/Player.CS", prefixes));
  EXPECT_TRUE(is_own_csharp_file("Player.cS", prefixes));
  EXPECT_FALSE(is_own_csharp_file("scripts/Player.csx", prefixes));
  EXPECT_FALSE(is_own_csharp_file("scripts/Player.c", prefixes));
  EXPECT_FALSE(is_own_csharp_file("scripts/cs", prefixes));
  EXPECT_FALSE(is_own_csharp_file("scripts/Player.cs.bak", prefixes));
  EXPECT_FALSE(is_own_csharp_file("addons/quillory_editor/Plugin.cs", prefixes));
  EXPECT_FALSE(is_own_csharp_file("vendor/Lib.cs", prefixes));
  EXPECT_TRUE(is_own_csharp_file("vendors/Lib.cs", prefixes));
}

}  // namespace
}  // namespace quillory::project_stage
