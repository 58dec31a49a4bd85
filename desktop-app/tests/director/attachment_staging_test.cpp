#include "director/attachment_staging.h"

#include <gtest/gtest.h>

#include "director/director_fixture.h"
#include "path_policy/private_directory.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;
using testing::DirectorFolder;

// The staging folder beneath the support folder (here the game folder of the fixture) and a
// turn's folder in it, both made owner-only as the turn preparation makes them.
class AttachmentStagingTest : public DirectorFolder {
 protected:
  TurnAttachmentStaging stage(const std::vector<std::pair<std::string, std::string>>& files) {
    auto parent = path_policy::project_rooted_ensure_private_directory(game(), "director-attachments-v1",
                                                                       !fs::exists(staging_folder()));
    EXPECT_TRUE(parent) << parent.error().text();
    auto folder = path_policy::project_rooted_ensure_private_directory(*parent, "op-1", true);
    EXPECT_TRUE(folder) << folder.error().text();
    TurnAttachmentStaging staging;
    for (const auto& [name, text] : files) {
      write_file(turn_folder() / name, text);
      staging.attachments.push_back({(turn_folder() / name).string(), name, "", text.size(), true});
    }
    staging.parent.emplace(std::move(*parent));
    staging.folder.emplace(std::move(*folder));
    staging.folder_name = "op-1";
    staging.turn_text = "turn";
    return staging;
  }
  fs::path staging_folder() const { return game_path() / "director-attachments-v1"; }
  fs::path turn_folder() const { return staging_folder() / "op-1"; }
};

TEST_F(AttachmentStagingTest, ReleaseRemovesTheTurnFolderOnlyAndOnlyOnce) {
  auto staging = stage({{"0-notes.txt", "a"}, {"1-shot.png", "b"}});
  release_turn_attachment_staging(staging);
  EXPECT_FALSE(fs::exists(turn_folder()));
  EXPECT_TRUE(fs::is_directory(staging_folder()));
  EXPECT_TRUE(staging.attachments.empty());
  EXPECT_FALSE(staging.turn_text);
  EXPECT_FALSE(staging.parent || staging.folder || staging.folder_name);

  // A second release, or a folder of that name made later, is left alone.
  fs::create_directory(turn_folder());
  release_turn_attachment_staging(staging);
  EXPECT_TRUE(fs::exists(turn_folder()));
}

TEST_F(AttachmentStagingTest, DroppingTheStagingReleasesItButAMovedFromOneHoldsNothing) {
  {
    auto staging = stage({{"0-a.txt", "a"}});
    TurnAttachmentStaging moved(std::move(staging));
    EXPECT_FALSE(staging.folder);
    { TurnAttachmentStaging dropped_empty(std::move(staging)); }
    EXPECT_TRUE(fs::exists(turn_folder() / "0-a.txt"));
  }
  EXPECT_FALSE(fs::exists(turn_folder()));
  EXPECT_TRUE(fs::is_directory(staging_folder()));
}

TEST_F(AttachmentStagingTest, FolderBeyondTheLimitsIsLeftWhole) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
  };
  const Case cases[] = {
      {"nine entries",
       {{"0", ""}, {"1", ""}, {"2", ""}, {"3", ""}, {"4", ""}, {"5", ""}, {"6", ""}, {"7", ""}, {"8", ""}}},
      {"over 20 MiB", {{"0-big.bin", std::string(20 * 1024 * 1024 + 1, 'x')}}},
      {"nested file", {{"sub/0-deep.txt", "d"}}},
  };
  for (const auto& c : cases) {
    auto staging = stage(c.files);
    release_turn_attachment_staging(staging);
    for (const auto& [name, text] : c.files) EXPECT_TRUE(fs::exists(turn_folder() / name)) << c.name << " " << name;
    fs::remove_all(turn_folder());
  }
}

TEST_F(AttachmentStagingTest, ReplacedFolderOfTheSameNameIsNotRemoved) {
  auto staging = stage({{"0-a.txt", "a"}});
  fs::rename(turn_folder(), staging_folder() / "op-1-moved");
  fs::create_directory(turn_folder());
  write_file(turn_folder() / "theirs.txt", "t");
  release_turn_attachment_staging(staging);
  EXPECT_TRUE(fs::exists(turn_folder() / "theirs.txt"));
}

TEST_F(AttachmentStagingTest, WithoutTheFolderNameNothingIsRemoved) {
  auto staging = stage({{"0-a.txt", "a"}});
  staging.folder_name.reset();
  release_turn_attachment_staging(staging);
  EXPECT_TRUE(fs::exists(turn_folder() / "0-a.txt"));
  EXPECT_FALSE(staging.parent || staging.folder);
}

}  // namespace
}  // namespace quillory::director
