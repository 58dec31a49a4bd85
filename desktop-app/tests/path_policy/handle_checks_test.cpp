#include "path_policy/handle_checks.h"

#include "path_policy/project_root.h"
#include "platform/file_facts.h"
#include "primitives_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace primitives_testing;

class HandleChecks : public PrimitivesFolder {};

TEST_F(HandleChecks, PlainChecksTellFilesFoldersLinksAndDevicesApart) {
  write_file("file.txt", "x");
  fs::create_directory(at("folder"));
  fs::create_symlink("file.txt", at("link"));
  auto dir = open_folder("");
  auto dev = platform::open_absolute_directory("/dev");
  ASSERT_TRUE(dev);
  struct Case {
    platform::UniqueFd handle;
    bool file, entry, directory;
  };
  Case cases[] = {
      {open_entry(dir.get(), "file.txt"), true, true, false},
      {open_entry(dir.get(), "folder"), false, true, true},
      {open_entry(dir.get(), "link"), false, false, false},
      {open_entry(dev->get(), "null"), false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(ensure_plain_file_handle(c.handle.get())), c.file ? "<ok>" : "project_path_not_plain_file");
    EXPECT_EQ(error_of(ensure_plain_entry_handle(c.handle.get())), c.entry ? "<ok>" : "project_path_not_plain_entry");
    EXPECT_EQ(error_of(ensure_plain_directory_handle(c.handle.get())),
              c.directory ? "<ok>" : "project_path_not_plain_directory");
  }
  platform::inject_fault(platform::FaultPoint::read_facts, platform::errors::io);
  auto failed = ensure_plain_file_handle(cases[0].handle.get());
  EXPECT_EQ(error_of(failed), "project_handle_metadata_failed:" + platform::SystemError{platform::errors::io}.text());
}

TEST_F(HandleChecks, SameVolumeComparesOnlyTheVolumeOfThisPlatformsIdentity) {
  write_file("file.txt", "x");
  auto dir = open_folder("");
  auto file = open_entry(dir.get(), "file.txt");
  EXPECT_EQ(error_of(ensure_same_volume_as_root(file.get(), root())), "<ok>");

  const auto& own = *root().identity().as_unix();
  auto duplicate = [&] { return std::move(*platform::duplicate_fd(root().handle())); };
  ProjectRoot foreign(duplicate(), FilesystemIdentity::windows_variant(own.device, {}), "/");
  EXPECT_EQ(error_of(ensure_same_volume_as_root(file.get(), foreign)), "project_root_identity_platform_mismatch");
  // Another volume is refused even when the inode happens to match.
  ProjectRoot elsewhere(duplicate(), FilesystemIdentity::unix_variant(own.device + 1, own.inode), "/");
  EXPECT_EQ(error_of(ensure_same_volume_as_root(dir.get(), elsewhere)), "project_path_volume_changed");
}

TEST_F(HandleChecks, IdentityReadGivesLinksSizeAndAttributes) {
  write_file("file.txt", "hello");
  fs::create_hard_link(at("file.txt"), at("second.txt"));
  fs::permissions(at("file.txt"), fs::perms(0444));
  auto dir = open_folder("");
  auto file = open_entry(dir.get(), "file.txt");
  auto identity = read_handle_identity(file.get());
  ASSERT_TRUE(identity) << identity.error().text();
  auto facts = platform::read_file_facts(file.get());
  EXPECT_EQ(identity->identity, FilesystemIdentity::unix_variant(facts->volume_id, facts->inode));
  EXPECT_EQ(identity->links, 2u);
  EXPECT_EQ(identity->size, 5u);
  EXPECT_EQ(identity->attributes, file_attribute_read_only);
  auto folder = read_handle_identity(dir.get());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->attributes & file_attribute_directory, file_attribute_directory);
}

TEST_F(HandleChecks, VolumeKindLabelsTheFileSystem) {
  EXPECT_EQ(file_system_label("FAT32"), "fat32");
  EXPECT_EQ(file_system_label("NTFS-3G"), "ntfs3g");
  EXPECT_EQ(file_system_label(""), "unknown");
  EXPECT_EQ(file_system_label("--"), "unknown");
  EXPECT_EQ(file_system_label("abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnop");
  auto kind = handle_volume_kind(root().handle());
  EXPECT_NE(kind.file_system, "");
  EXPECT_TRUE(kind.drive_kind == "fixed" || kind.drive_kind == "ramdisk" || kind.drive_kind == "network")
      << kind.drive_kind;
  platform::inject_fault(platform::FaultPoint::read_facts, platform::errors::io);
  EXPECT_EQ(handle_volume_kind(root().handle()), (VolumeKind{"unknown", "other"}));
}

}  // namespace
}  // namespace quillory::path_policy
