#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "temp_folder.h"

namespace quillory::platform {
namespace {

namespace fs = std::filesystem;

class FileFactsTest : public testing::TempFolder {};

TEST_F(FileFactsTest, FactsOfAFileAndOfALinkBeneath) {
  write_text("file", "12345");
  fs::create_symlink("file", at("link"));
  auto file = open_beneath(root(), "file", OpenOptions{});
  ASSERT_TRUE(file.has_value());
  auto facts = read_file_facts(file->get());
  ASSERT_TRUE(facts.has_value()) << facts.error().text();
  EXPECT_EQ(facts->type, FileType::regular);
  EXPECT_EQ(facts->size, 5u);
  EXPECT_EQ(facts->link_count, 1u);
  EXPECT_EQ(facts->owner_uid, current_user_id());
  EXPECT_NE(facts->inode, 0u);
  EXPECT_NE(facts->volume_id, 0u);
  EXPECT_GT(facts->modified_ns, 0);
  EXPECT_GT(facts->changed_ns, 0);

  auto by_name = read_file_facts_beneath(root(), "file");
  ASSERT_TRUE(by_name.has_value());
  EXPECT_EQ(by_name->inode, facts->inode);
  EXPECT_EQ(by_name->volume_id, facts->volume_id);

  auto link = read_file_facts_beneath(root(), "link");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->type, FileType::symlink);
  EXPECT_NE(link->inode, facts->inode);
  EXPECT_EQ(read_file_facts_beneath(root(), "missing").error().kind(), ErrorClass::not_found);

  auto root_facts = read_file_facts(root());
  ASSERT_TRUE(root_facts.has_value());
  EXPECT_EQ(root_facts->type, FileType::directory);
  EXPECT_EQ(root_facts->volume_id, facts->volume_id);

  // The same answers read by name without an open, with and without the folder's known volume.
  for (const FileFacts* known : {static_cast<const FileFacts*>(nullptr), static_cast<const FileFacts*>(&*root_facts)}) {
    auto at_name = read_file_facts_at(root(), "file", known);
    ASSERT_TRUE(at_name.has_value()) << at_name.error().text();
    EXPECT_EQ(at_name->type, FileType::regular);
    EXPECT_EQ(at_name->inode, facts->inode);
    EXPECT_EQ(at_name->volume_id, facts->volume_id);
    EXPECT_EQ(at_name->size, 5u);
    auto link_at = read_file_facts_at(root(), "link", known);
    ASSERT_TRUE(link_at.has_value());
    EXPECT_EQ(link_at->type, FileType::symlink);
    EXPECT_EQ(link_at->inode, link->inode);
  }
  EXPECT_EQ(read_file_facts_at(root(), "missing").error().kind(), ErrorClass::not_found);
  for (const char* name : {"", ".", "..", "a/file"}) {
    EXPECT_EQ(read_file_facts_at(root(), name).error().kind(), ErrorClass::invalid_argument) << name;
  }
}

TEST_F(FileFactsTest, VolumeFactsOfTheTestFolder) {
  auto volume = read_volume_facts(root());
  ASSERT_TRUE(volume.has_value()) << volume.error().text();
  EXPECT_FALSE(volume->file_system_name.empty());
  EXPECT_TRUE((std::set<std::string>{"fixed", "ramdisk", "network"}.contains(volume->drive_kind)));
  EXPECT_EQ(volume->volume_id, read_file_facts(root())->volume_id);
  if (volume->file_system_name == "ext4" || volume->file_system_name == "xfs" ||
      volume->file_system_name == "btrfs") {
    EXPECT_EQ(volume->drive_kind, "fixed");
    EXPECT_FALSE(volume->lenient_identity);
    EXPECT_TRUE(volume->enforces_modes);
  }
}

TEST(VolumeFactsTest, SharedMemoryIsATmpfsRamdisk) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  auto shm = open_absolute_directory("/dev/shm");
  ASSERT_TRUE(shm.has_value()) << shm.error().text();
  auto volume = read_volume_facts(shm->get());
  ASSERT_TRUE(volume.has_value()) << volume.error().text();
  EXPECT_EQ(volume->file_system_name, "tmpfs");
  EXPECT_EQ(volume->drive_kind, "ramdisk");
  EXPECT_FALSE(volume->lenient_identity);
  EXPECT_TRUE(volume->enforces_modes);
}

TEST(VolumeFactsTest, AbsoluteDirectoryMustBeAbsoluteAndAFolder) {
  EXPECT_EQ(open_absolute_directory("relative").error().kind(), ErrorClass::invalid_argument);
  EXPECT_EQ(open_absolute_directory("").error().kind(), ErrorClass::invalid_argument);
  EXPECT_EQ(open_absolute_directory("/proc/self/status").error().kind(), ErrorClass::not_a_directory);
  EXPECT_TRUE(open_absolute_directory("/").has_value());
}

}  // namespace
}  // namespace quillory::platform
