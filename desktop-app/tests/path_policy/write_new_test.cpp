#include "path_policy/write_new.h"

#include "primitives_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace primitives_testing;

class WriteNew : public PrimitivesFolder {};

TEST_F(WriteNew, CreatesMissingFoldersAndAnOwnerOnlyFile) {
  auto written = project_rooted_write_new(root(), "records\\turns/one.json", std::string_view("{\"a\":1}"));
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(*written, 7u);
  EXPECT_EQ(read_file("records/turns/one.json"), "{\"a\":1}");
  EXPECT_EQ(mode_of(at("records/turns/one.json")), 0600u);
  EXPECT_EQ(mode_of(at("records")), 0700u);
  EXPECT_EQ(mode_of(at("records/turns")), 0700u);

  auto empty = project_rooted_write_new(root(), "empty.bin", std::string_view());
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_EQ(*empty, 0u);
  EXPECT_EQ(fs::file_size(at("empty.bin")), 0u);

  std::string large(300000, 'q');
  auto big = project_rooted_write_new(root(), "big.bin", large);
  ASSERT_TRUE(big) << big.error().text();
  EXPECT_EQ(*big, large.size());
  EXPECT_EQ(read_file("big.bin"), large);
}

TEST_F(WriteNew, RefusesAnExistingNameADanglingLinkAndBadPaths) {
  write_file("taken.json", "old");
  fs::create_symlink("nowhere", at("dangling"));
  const std::string exists = "project_rooted_write_new_open_failed:" + system_text(platform::errors::exists);
  EXPECT_EQ(error_of(project_rooted_write_new(root(), "taken.json", std::string_view("new"))), exists);
  EXPECT_EQ(error_of(project_rooted_write_new(root(), "dangling", std::string_view("new"))), exists);
  EXPECT_EQ(read_file("taken.json"), "old");
  EXPECT_FALSE(fs::exists(at("nowhere")));
  EXPECT_EQ(error_of(project_rooted_write_new(root(), "../escape", std::string_view("x"))),
            "project_path_lexical_component_invalid");
  EXPECT_EQ(error_of(project_rooted_write_new(root(), "nul.txt", std::string_view("x"))),
            "project_path_windows_component_invalid");
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"dangling", "taken.json"}));
}

TEST_F(WriteNew, AFailureAfterTheCreateRemovesTheFile) {
  platform::inject_fault(platform::FaultPoint::write, platform::errors::no_space);
  EXPECT_EQ(error_of(project_rooted_write_new(root(), "a.bin", std::string_view("abc"))),
            "project_rooted_write_new_failed:" + system_text(platform::errors::no_space));
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::io);
  EXPECT_EQ(error_of(project_rooted_write_new(root(), "a.bin", std::string_view("abc"))),
            "project_rooted_write_new_sync_failed:" + system_text(platform::errors::io));
  EXPECT_TRUE(names_in("").empty());
}

TEST_F(WriteNew, AFailedFolderFlushKeepsTheCompleteFile) {
  // The file's own flush succeeds; every flush of its folder fails.
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::io, 1000, 1);
  auto written = project_rooted_write_new(root(), "kept.json", std::string_view("full"));
  EXPECT_EQ(error_of(written).rfind("project_rooted_parent_sync_failed:", 0), 0u) << error_of(written);
  EXPECT_EQ(read_file("kept.json"), "full");
}

TEST_F(WriteNew, SyncFileRefusesWhatIsNotOnePlainFile) {
  write_file("one.txt", "1");
  write_file("two.txt", "2");
  fs::create_hard_link(at("two.txt"), at("two-again.txt"));
  fs::create_directory(at("folder"));
  fs::create_symlink("one.txt", at("link"));
  EXPECT_EQ(error_of(project_rooted_sync_file(root(), "one.txt")), "<ok>");
  EXPECT_EQ(error_of(project_rooted_sync_file(root(), "two.txt")), "project_rooted_sync_file_identity_invalid");
  EXPECT_EQ(error_of(project_rooted_sync_file(root(), "link")), "project_rooted_sync_file_not_regular");
  EXPECT_EQ(error_of(project_rooted_sync_file(root(), "folder")).rfind("project_rooted_sync_file_open_failed:", 0), 0u);
  EXPECT_EQ(error_of(project_rooted_sync_file(root(), "missing.txt")),
            "project_rooted_sync_file_open_failed:" + system_text(platform::errors::no_entry));
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::io);
  EXPECT_EQ(error_of(project_rooted_sync_file(root(), "one.txt")),
            "project_rooted_sync_file_failed:" + system_text(platform::errors::io));
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"folder", "link", "one.txt", "two-again.txt", "two.txt"}));
}

}  // namespace
}  // namespace quillory::path_policy
