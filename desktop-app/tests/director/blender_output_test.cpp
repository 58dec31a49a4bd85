#include "director/blender_output.h"

#include <gtest/gtest.h>

#include "director/director_fixture.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;
using testing::DirectorFolder;
using testing::error_of;

class BlenderOutputTest : public DirectorFolder {};

TEST_F(BlenderOutputTest, FirstCallMakesFolderAndMarkerSecondChangesNothing) {
  const fs::path marker = game_path() / "assets" / "Models" / "Hero" / "source" / ".gdignore";
  ASSERT_EQ(error_of(prepare_blender_output_folder(game(), "Hero")), "<ok>");
  ASSERT_TRUE(fs::is_regular_file(marker));
  EXPECT_EQ(fs::file_size(marker), 0u);
  const auto written_at = fs::last_write_time(marker);
  const auto folder_entries = std::distance(fs::directory_iterator(marker.parent_path()), fs::directory_iterator());

  ASSERT_EQ(error_of(prepare_blender_output_folder(game(), "Hero")), "<ok>");
  EXPECT_EQ(fs::last_write_time(marker), written_at);
  EXPECT_EQ(std::distance(fs::directory_iterator(marker.parent_path()), fs::directory_iterator()), folder_entries);
}

TEST_F(BlenderOutputTest, MarkerWithContentIsLeftAsItIs) {
  write_file(game_path() / "assets/Models/Hero/source/.gdignore", "keep me");
  ASSERT_EQ(error_of(prepare_blender_output_folder(game(), "Hero")), "<ok>");
  EXPECT_EQ(read_file(game_path() / "assets/Models/Hero/source/.gdignore"), "keep me");
}

TEST_F(BlenderOutputTest, FileOrLinkOnThePathGivesTheFolderMessage) {
  write_file(game_path() / "assets" / "Models", "not a folder");
  const auto blocked = prepare_blender_output_folder(game(), "Hero");
  const std::string prefix =
      "blender_folder_failed: The app could not make res://assets/Models/Hero/source/ for the asset's Blender scene (";
  ASSERT_TRUE(error_of(blocked).starts_with(prefix)) << error_of(blocked);
  EXPECT_TRUE(error_of(blocked).ends_with("). Nothing was run.")) << error_of(blocked);
  EXPECT_GT(error_of(blocked).size(), prefix.size() + std::string("). Nothing was run.").size());

  fs::remove(game_path() / "assets" / "Models");
  fs::create_directories(base() / "elsewhere");
  fs::create_directory_symlink(base() / "elsewhere", game_path() / "assets" / "Models");
  EXPECT_TRUE(error_of(prepare_blender_output_folder(game(), "Hero")).starts_with(prefix));
  EXPECT_TRUE(fs::is_empty(base() / "elsewhere"));
}

}  // namespace
}  // namespace quillory::director
