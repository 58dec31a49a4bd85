#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/directory_listing.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "temp_folder.h"

namespace quillory::platform {
namespace {

namespace fs = std::filesystem;

class DirectoryListingTest : public testing::TempFolder {};

TEST_F(DirectoryListingTest, ListsEveryEntryWithItsTypeAndInode) {
  write_text("file", "x");
  fs::create_directory(at("dir"));
  fs::create_symlink("nowhere", at("dangling"));
  ASSERT_EQ(std::system(("mkfifo '" + at("pipe").string() + "'").c_str()), 0);

  // The root is held as an O_PATH descriptor, which cannot be read directly.
  auto listed = list_directory(root());
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  std::map<std::string, DirectoryEntry> by_name;
  for (auto& entry : *listed) by_name[entry.name] = entry;
  ASSERT_EQ(by_name.size(), 4u);
  EXPECT_EQ(by_name["file"].type, FileType::regular);
  EXPECT_EQ(by_name["dir"].type, FileType::directory);
  EXPECT_EQ(by_name["dangling"].type, FileType::symlink);
  EXPECT_EQ(by_name["pipe"].type, FileType::fifo);
  EXPECT_EQ(by_name["file"].inode, read_file_facts_beneath(root(), "file")->inode);

  // A second listing of the same descriptor is complete again: the first did not move it.
  EXPECT_EQ(list_directory(root())->size(), 4u);
}

TEST_F(DirectoryListingTest, ManyEntriesAndAnEmptyFolder) {
  for (int i = 0; i < 2000; ++i) write_text("entry-with-a-longish-name-" + std::to_string(i), "");
  EXPECT_EQ(list_directory(root())->size(), 2000u);

  fs::create_directory(at("empty"));
  auto empty = open_beneath(root(), "empty", OpenOptions{.access = Access::path_only, .kind = EntryKind::directory});
  ASSERT_TRUE(empty.has_value());
  auto listed = list_directory(empty->get());
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());
}

TEST_F(DirectoryListingTest, AFileIsNotAFolder) {
  write_text("file", "x");
  auto file = open_beneath(root(), "file", OpenOptions{.access = Access::path_only});
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(list_directory(file->get()).error().kind(), ErrorClass::not_a_directory);
}

}  // namespace
}  // namespace quillory::platform
