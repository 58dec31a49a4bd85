#include "path_policy/project_root.h"

#include <gtest/gtest.h>

#include "path_policy/handle_checks.h"
#include "path_policy/identity.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "roots_fixture.h"

namespace quillory::path_policy {
namespace {

using testing::error_of;
namespace fs = std::filesystem;
using testing::RootsFolder;

class RootsProjectRoot : public RootsFolder {};

TEST_F(RootsProjectRoot, OpensAFolderAndKeepsTheIdentityAndFinalPathOfItsDescriptor) {
  fs::create_directories(at("game/sub"));
  auto root = open_project_root((project_path() / "game//./sub/").string());
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_EQ(root->path(), fs::canonical(at("game/sub")).string());
  auto facts = platform::read_file_facts(root->handle());
  ASSERT_TRUE(facts);
  EXPECT_EQ(root->identity(), FilesystemIdentity::unix_variant(facts->volume_id, facts->inode));
  // The descriptor stays on the folder it opened even when the path later leads elsewhere.
  fs::rename(at("game/sub"), at("game/moved"));
  EXPECT_EQ(*read_handle_file_id(root->handle()), root->identity());
}

TEST_F(RootsProjectRoot, TheFileSystemRootOpensWithNoNamesWalked) {
  auto root = open_project_root("/");
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_EQ(root->path(), "/");
}

TEST_F(RootsProjectRoot, RelativePathsAreJoinedOntoTheCurrentFolder) {
  fs::create_directories(at("game/sub"));
  const auto previous = fs::current_path();
  fs::current_path(project_path());
  auto dot = open_project_root(".");
  auto empty = open_project_root("");
  auto backslashes = open_project_root("game\\sub");
  auto parent = open_project_root("game/../game");
  fs::current_path(previous);
  ASSERT_TRUE(dot && empty && backslashes) << error_of(dot) << error_of(empty) << error_of(backslashes);
  EXPECT_EQ(dot->identity(), root().identity());
  EXPECT_EQ(empty->identity(), root().identity());
  EXPECT_EQ(backslashes->path(), fs::canonical(at("game/sub")).string());
  EXPECT_EQ(error_of(parent), "project_root_lexical_component_invalid");
}

TEST_F(RootsProjectRoot, ALinkOrAFileAnywhereInTheWalkRefusesTheOpen) {
  fs::create_directories(at("real/inner"));
  fs::create_directory_symlink(at("real"), at("link"));
  write_file("file", "x");
  struct Case {
    std::string path;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"link/inner", "project_root_component_open_failed"},  // a link in the middle
      {"link", "project_root_component_open_failed"},        // a link as the last name
      {"file", "project_root_component_open_failed"},        // a file as the last name
      {"file/inner", "project_root_component_open_failed"},  // a file in the middle
      {"missing", "project_root_component_open_failed"},
      {"real/../real", "project_root_lexical_component_invalid"},
      {"real/inner.", "project_root_windows_component_invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto root = open_project_root((project_path() / c.path).string());
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().code(), c.code) << root.error().text();
  }
  // The detail names the failing component of the walk.
  auto through_link = open_project_root((project_path() / "link/inner").string());
  std::size_t names = 0;
  for (const auto& part : project_path()) names += part != "/" ? 1 : 0;
  const std::string detail = " at component " + std::to_string(names + 1) + " of " + std::to_string(names + 2) +
                             " underOneDrive=false after ";
  EXPECT_NE(through_link.error().text().find(detail), std::string::npos)
      << through_link.error().text();
}

TEST_F(RootsProjectRoot, AFolderReplacedUnderItsPathIsRefused) {
  fs::create_directory(at("game"));
  auto first = open_project_root(at("game").string());
  ASSERT_TRUE(first);
  const FilesystemIdentity remembered = first->identity();
  first = std::unexpected(common::ErrorText("dropped"));

  auto same = open_project_root(at("game").string(), remembered);
  EXPECT_TRUE(same) << error_of(same);

  fs::rename(at("game"), at("game.old"));
  fs::create_directory(at("game"));
  auto replaced = open_project_root(at("game").string(), remembered);
  EXPECT_EQ(error_of(replaced), "project_root_identity_changed");

  auto other_volume = FilesystemIdentity::unix_variant(
      std::get<UnixFileIdentity>(remembered.value).device + 1, std::get<UnixFileIdentity>(remembered.value).inode);
  EXPECT_EQ(error_of(open_project_root(at("game.old").string(), other_volume)), "project_root_identity_changed");
  auto windows = FilesystemIdentity::windows_variant(1, {});
  EXPECT_EQ(error_of(open_project_root(at("game.old").string(), windows)), "project_root_identity_changed");
}

TEST(RootsIdentityMatches, OnlyNetworkAndFatFamilyVolumesForgiveAChangedInode) {
  const auto expected = FilesystemIdentity::unix_variant(7, 100);
  const auto replaced = FilesystemIdentity::unix_variant(7, 200);
  const auto elsewhere = FilesystemIdentity::unix_variant(8, 100);
  struct Case {
    std::string file_system;
    std::string drive_kind;
    bool lenient;
  };
  const std::vector<Case> cases = {
      {"ext4", "fixed", false},  {"xfs", "fixed", false},     {"btrfs", "fixed", false},
      {"tmpfs", "ramdisk", false}, {"unknown", "other", false}, {"nfs", "network", true},
      {"cifs", "network", true}, {"vfat", "fixed", true},      {"exfat", "fixed", true},
      {"fuseblk", "fixed", true}, {"fusesshfs", "fixed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_system);
    const VolumeKind volume{c.file_system, c.drive_kind};
    EXPECT_EQ(filesystem_identity_matches(expected, replaced, volume), c.lenient);
    EXPECT_TRUE(filesystem_identity_matches(expected, expected, volume));
    EXPECT_FALSE(filesystem_identity_matches(expected, elsewhere, volume));
  }
  EXPECT_FALSE(filesystem_identity_matches(expected, replaced, std::nullopt));

  std::array<std::uint8_t, 16> short_a{1}, short_b{2}, full{3};
  for (int i = 8; i < 16; ++i) short_a[i] = short_b[i] = 0xFF;
  const auto win = [](std::array<std::uint8_t, 16> id) { return FilesystemIdentity::windows_variant(5, id); };
  EXPECT_TRUE(filesystem_identity_matches(win(short_a), win(short_b), std::nullopt));
  EXPECT_FALSE(filesystem_identity_matches(win(short_a), win(full), VolumeKind{"ntfs", "fixed"}));
  EXPECT_TRUE(filesystem_identity_matches(win(short_a), win(full), VolumeKind{"ntfs", "network"}));
  EXPECT_TRUE(filesystem_identity_matches(win(short_a), win(full), VolumeKind{"fat32", "removable"}));
  EXPECT_FALSE(filesystem_identity_matches(win(full), expected, VolumeKind{"fat32", "removable"}));
}

TEST(RootsTextRules, DotEntriesOtherThanTheProductFolder) {
  EXPECT_FALSE(is_dot_entry_other_than_product_folder(".quillory"));
  EXPECT_FALSE(is_dot_entry_other_than_product_folder(".quillory/"));
  EXPECT_FALSE(is_dot_entry_other_than_product_folder(".quillory/x"));
  EXPECT_FALSE(is_dot_entry_other_than_product_folder(""));
  EXPECT_FALSE(is_dot_entry_other_than_product_folder("src/main.gd"));
  EXPECT_TRUE(is_dot_entry_other_than_product_folder(".git"));
  EXPECT_TRUE(is_dot_entry_other_than_product_folder("sub/.cache"));
  EXPECT_TRUE(is_dot_entry_other_than_product_folder(".quillory/.tmp"));
  EXPECT_TRUE(is_dot_entry_other_than_product_folder("a/.quillory"));
  EXPECT_TRUE(is_dot_entry_other_than_product_folder("a\\.quillory"));
}

TEST(RootsTextRules, ProjectIds) {
  EXPECT_TRUE(is_valid_project_id("qlp_abcd"));
  EXPECT_TRUE(is_valid_project_id("qlp_" + std::string(76, '7')));
  EXPECT_FALSE(is_valid_project_id("qlp_" + std::string(77, '7')));
  EXPECT_FALSE(is_valid_project_id("qlp_abc"));
  EXPECT_FALSE(is_valid_project_id("qlp_----"));
  EXPECT_FALSE(is_valid_project_id("qlp_ab d"));
  EXPECT_FALSE(is_valid_project_id("qlx_abcd"));
  EXPECT_TRUE(is_valid_project_id("qlp_a-b-"));
}

}  // namespace
}  // namespace quillory::path_policy
