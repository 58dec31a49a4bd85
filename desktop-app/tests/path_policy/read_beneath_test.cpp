#include "path_policy/read_beneath.h"

#include "primitives_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace primitives_testing;
using std::chrono::milliseconds;

class ReadBeneath : public PrimitivesFolder {};

TEST(FileKindLabel, NamesTheKindNeverTheName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Project.Godot", "project_godot"}, {"scene.TSCN", "ext_tscn"},   {"archive.tar.gz", "ext_gz"},
      {".gitignore", "ext_gitignore"},    {"name.", "no_ext"},          {"README", "no_ext"},
      {"x.abcdefghijklm", "no_ext"},      {"x.abcdefghijkl", "ext_abcdefghijkl"}, {"x.tar-gz", "no_ext"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(file_kind_label(name), label) << name;
}

TEST_F(ReadBeneath, OpenReadGivesAPlainFileOrACodedRefusal) {
  write_file("data/level.tscn", "content");
  fs::create_directory(at("data/folder.d"));
  fs::create_symlink("level.tscn", at("data/link.tscn"));
  auto opened = project_rooted_open_read(root(), "data/level.tscn");
  ASSERT_TRUE(opened) << opened.error().text();
  auto bytes = read_to_end_within_limit(opened->get(), 100, "read_failed", "too_large");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "content");

  EXPECT_EQ(error_of(project_rooted_open_read(root(), "data/missing.tscn")),
            "project_file_open_failed:ext_tscn:" + system_text(platform::errors::no_entry));
  EXPECT_EQ(error_of(project_rooted_open_read(root(), "data/folder.d")).rfind("project_file_open_failed:ext_d:", 0), 0u);
  EXPECT_EQ(error_of(project_rooted_open_read(root(), "data/link.tscn")), "project_path_not_plain_file");
  // A reserved device name is simply not found.
  EXPECT_EQ(error_of(project_rooted_open_read(root(), "data/aux.log")),
            "project_file_open_failed:ext_log:" + system_text(platform::errors::no_entry));
  EXPECT_EQ(error_of(project_rooted_open_read(root(), "nothing/level.tscn")).rfind("project_parent_open_failed:", 0), 0u);
}

TEST_F(ReadBeneath, ABusyFileIsTriedSixTimes) {
  write_file("busy.txt", "x");
  auto dir = open_folder("");
  platform::inject_fault(platform::FaultPoint::open, platform::errors::busy, 5, 0, "busy.txt");
  EXPECT_TRUE(open_file_for_read_beneath(dir.get(), "busy.txt"));
  const std::vector<milliseconds> waits = {milliseconds(25), milliseconds(50), milliseconds(100), milliseconds(200),
                                           milliseconds(400)};
  EXPECT_EQ(clock_.sleeps(), waits);

  platform::inject_fault(platform::FaultPoint::open, platform::errors::busy, 6, 0, "busy.txt");
  EXPECT_EQ(error_of(open_file_for_read_beneath(dir.get(), "busy.txt")),
            "project_file_open_failed:ext_txt:" + system_text(platform::errors::busy));
  EXPECT_EQ(clock_.total_slept(), 2 * milliseconds(775));
}

TEST_F(ReadBeneath, ReadWithinLimitAndCompareContent) {
  write_file("ten.bin", "0123456789");
  auto dir = open_folder("");
  auto read_with_limit = [&](std::uint64_t limit) {
    auto file = open_file_for_read_beneath(dir.get(), "ten.bin");
    return read_to_end_within_limit(file->get(), limit, "read_failed", "too_large");
  };
  EXPECT_EQ(read_with_limit(10)->size(), 10u);
  write_file("ten.bin", "0123456789A");
  EXPECT_EQ(error_of(read_with_limit(10)), "too_large");
  auto file = open_file_for_read_beneath(dir.get(), "ten.bin");
  platform::inject_fault(platform::FaultPoint::read, platform::errors::io);
  EXPECT_EQ(error_of(read_to_end_within_limit(file->get(), 100, "read_failed", "too_large")),
            "read_failed:" + system_text(platform::errors::io));

  auto equals = [&](std::string_view name, std::string_view expected) {
    auto opened = open_file_for_read_beneath(dir.get(), name);
    return content_equals_bytes(opened->get(), bytes_of(expected));
  };
  EXPECT_TRUE(equals("ten.bin", "0123456789A"));
  EXPECT_FALSE(equals("ten.bin", "0123456789"));
  EXPECT_FALSE(equals("ten.bin", "0123456789AB"));
  EXPECT_FALSE(equals("ten.bin", "0123456789B"));
  write_file("empty.bin", "");
  EXPECT_TRUE(equals("empty.bin", ""));
  std::string large(300000, 'z');
  write_file("large.bin", large);
  EXPECT_TRUE(equals("large.bin", large));
  large.back() = 'y';
  EXPECT_FALSE(equals("large.bin", large));
}

TEST_F(ReadBeneath, StreamOpensTakeFilesAndFolders) {
  write_file("f.txt", "x");
  auto dir = open_folder("");
  for (auto open : {open_read_sharing_all, open_read_sharing_no_delete, open_read_sharing_no_write}) {
    auto file = open(dir.get(), "f.txt");
    ASSERT_TRUE(file);
    char c = 0;
    EXPECT_EQ(platform::read_some(file->get(), std::as_writable_bytes(std::span(&c, 1))).value_or(0), 1u);
    EXPECT_TRUE(open(dir.get(), "."));
    EXPECT_FALSE(open(dir.get(), "missing"));
  }
}

}  // namespace
}  // namespace quillory::path_policy
