// The small tests that scans hand to their walks, at their boundaries.

#include "common/scan_predicates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/mkdtemp_folder.h"

namespace quillory::common {
namespace {

namespace fs = std::filesystem;

TEST(ScanPredicates, TextTests) {
  EXPECT_TRUE(is_live_state_identifier("ab"));
  EXPECT_TRUE(is_live_state_identifier("codex_app_server_2"));
  EXPECT_TRUE(is_live_state_identifier(std::string(32, 'a')));
  EXPECT_FALSE(is_live_state_identifier("a"));
  EXPECT_FALSE(is_live_state_identifier(std::string(33, 'a')));
  EXPECT_FALSE(is_live_state_identifier("1ab"));
  EXPECT_FALSE(is_live_state_identifier("_ab"));
  EXPECT_FALSE(is_live_state_identifier("aB"));
  EXPECT_FALSE(is_live_state_identifier("a-b"));

  for (const char* version : {"4.3", "4.3.1", "10.0-beta", "4.3x"}) EXPECT_TRUE(looks_like_engine_version(version)) << version;
  for (const char* version : {"4.", ".3", "v4.3", "4", "", "4.x", "4a.3", "4..3"}) {
    EXPECT_FALSE(looks_like_engine_version(version)) << version;
  }

  EXPECT_TRUE(matches_compact_name("Stone Wall-2", "stonewall2"));
  EXPECT_TRUE(matches_compact_name("stone_wall", "stonewall"));
  EXPECT_FALSE(matches_compact_name("Stöne", "stne2"));
  EXPECT_TRUE(matches_compact_name("Stöne", "stne"));
  EXPECT_FALSE(matches_compact_name("Stone", "Stone"));
}

TEST(ScanPredicates, ListedFoldersCompareExactlyAndNeedTwoMoreBytes) {
  const std::vector<std::string> folders{"/home/u/Games", "/srv/x/"};
  EXPECT_FALSE(is_outside_listed_folders("/home/u/Games/a", folders));
  EXPECT_TRUE(is_outside_listed_folders("/home/u/Games/", folders));  // one byte longer
  EXPECT_TRUE(is_outside_listed_folders("/home/u/Games", folders));
  EXPECT_TRUE(is_outside_listed_folders("/home/u/games/a", folders));  // names keep their case here
  EXPECT_FALSE(is_outside_listed_folders("/srv/x/ab", folders));
  EXPECT_TRUE(is_outside_listed_folders("/srv/x/a", folders));
  EXPECT_TRUE(is_outside_listed_folders("/elsewhere/file", folders));
  EXPECT_TRUE(is_outside_listed_folders("/any", {}));
}

TEST(ScanPredicates, IgnoredFolders) {
  const std::set<std::string, std::less<>> files{"assets/old/.gdignore", "nested/game/project.godot", "plain/a.png",
                                                 "plain/b/.gdignore"};
  EXPECT_TRUE(is_ignored_folder({"assets/old", true}, files));
  EXPECT_TRUE(is_ignored_folder({"nested/game", true}, files));  // a nested project, no .gdignore needed
  EXPECT_TRUE(is_ignored_folder({"assets/.cache", true}, files));
  EXPECT_TRUE(is_ignored_folder({".godot", true}, files));
  EXPECT_FALSE(is_ignored_folder({"plain", true}, files));
  EXPECT_FALSE(is_ignored_folder({"nested", true}, files));
  EXPECT_FALSE(is_ignored_folder({"assets/.hidden.png", false}, files));
  EXPECT_FALSE(is_ignored_folder({"assets/old", false}, files));
}

class ScanFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }
  void TearDown() override { test_support::remove_temp_folder(folder_); }
  void touch(const fs::path& relative) {
    fs::create_directories((folder_ / relative).parent_path());
    std::ofstream(folder_ / relative) << "x";
  }
  fs::path folder_ = test_support::make_temp_folder("quillory-scan-");
};

TEST_F(ScanFiles, FilesThatMustExist) {
  EXPECT_FALSE(has_rendered_animation(folder_));
  fs::create_directories(folder_ / "render" / "animation.glb.d");
  EXPECT_FALSE(has_rendered_animation(folder_));
  touch("render/animation.glb");
  EXPECT_TRUE(has_rendered_animation(folder_));

  touch("Crate/source/Crate.blend");
  touch(".hidden/source/.hidden.blend");
  touch("Barrel/source/barrel.blend");
  EXPECT_TRUE(has_blender_source_for(folder_, "Crate"));
  EXPECT_FALSE(has_blender_source_for(folder_, ".hidden"));
  EXPECT_FALSE(has_blender_source_for(folder_, "Barrel"));
  EXPECT_FALSE(has_blender_source_for(folder_, "Missing"));
  // A dangling link is a missing file.
  fs::create_directories(folder_ / "Link" / "source");
  fs::create_symlink(folder_ / "nowhere", folder_ / "Link" / "source" / "Link.blend");
  EXPECT_FALSE(has_blender_source_for(folder_, "Link"));
}

TEST(ScanPredicates, TrimmedEnvironmentVariables) {
  const std::string name = "QUILLORY_SCAN_TEST_PROXY";
  ASSERT_TRUE(platform::remove_environment_value(name));
  EXPECT_EQ(read_trimmed_env_var(name), std::nullopt);
  ASSERT_TRUE(platform::set_environment_value(name, " \t\n"));
  EXPECT_EQ(read_trimmed_env_var(name), std::nullopt);
  ASSERT_TRUE(platform::set_environment_value(name, "\xff"));
  EXPECT_EQ(read_trimmed_env_var(name), std::nullopt);
  ASSERT_TRUE(platform::set_environment_value(name, "  http://proxy:3128\u00a0\n"));
  EXPECT_EQ(read_trimmed_env_var(name), (EnvironmentSetting{name, "http://proxy:3128"}));
  ASSERT_TRUE(platform::remove_environment_value(name));
}

}  // namespace
}  // namespace quillory::common
