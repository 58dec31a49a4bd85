#include "path_policy/rooted_read.h"

#include <gtest/gtest.h>

#include "path_policy/read_beneath.h"
#include "platform/fault_seam.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "roots_fixture.h"

namespace quillory::path_policy {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::system_text;
using testing::text_of;

class RootsRootedRead : public testing::RootsFolder {};

TEST_F(RootsRootedRead, TheLimitAcceptsItsOwnSizeAndRefusesOneByteMore) {
  const std::string content(300000, 'q');  // several 128 KiB chunks
  write_file("dir/big.bin", content);
  auto exact = project_rooted_read(root(), "dir\\big.bin", content.size());
  ASSERT_TRUE(exact) << error_of(exact);
  EXPECT_EQ(text_of(*exact), content);
  EXPECT_EQ(error_of(project_rooted_read(root(), "dir/big.bin", content.size() - 1)), "project_rooted_read_too_large");

  write_file("empty", "");
  auto empty = project_rooted_read(root(), "empty", 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(error_of(project_rooted_read(root(), "dir/big.bin", 0)), "project_rooted_read_too_large");
}

TEST_F(RootsRootedRead, OnlyAPlainFileWithOneNameIsRead) {
  write_file("file", "content");
  fs::create_hard_link(at("file"), at("second"));
  fs::create_symlink(at("file"), at("link"));
  fs::create_directory(at("folder"));
  write_file("single", "content");
  fs::create_symlink(at("single"), at("single-link"));
  struct Case {
    const char* path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"file", "project_rooted_read_identity_invalid"},
      {"single-link", "project_path_not_plain_file"},
      {"folder", "project_path_not_plain_file"},
      {"missing", "project_rooted_read_open_failed:" + system_text(platform::errors::no_entry)},
      {"missing/x", "project_parent_open_failed:" + system_text(platform::errors::no_entry)},
      {"link/x", "project_parent_open_failed:" + system_text(platform::errors::loop)},
      {"file/x", "project_parent_open_failed:" + system_text(platform::errors::not_dir)},
      {"nul.json", "project_rooted_read_open_failed:" + system_text(platform::errors::no_entry)},
      {"../file", "project_path_lexical_component_invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(error_of(project_rooted_read(root(), c.path, 1000)), c.expected);
  }
}

TEST_F(RootsRootedRead, AReadFailureIsReportedWithTheSystemText) {
  write_file("f", "content");
  platform::inject_fault(platform::FaultPoint::read, platform::errors::io);
  EXPECT_EQ(error_of(project_rooted_read(root(), "f", 100)), "project_rooted_read_failed:" + system_text(platform::errors::io));
}

TEST_F(RootsRootedRead, OptionalReads) {
  write_file("f", "12345");
  auto whole = project_rooted_read_optional(root(), "f", 5);
  ASSERT_TRUE(whole && whole->has_value()) << error_of(whole);
  EXPECT_EQ(text_of(**whole), "12345");
  EXPECT_EQ(error_of(project_rooted_read_optional(root(), "f", 4)), "project_rooted_optional_read_identity_invalid.size");

  auto missing = project_rooted_read_optional(root(), "none", 100);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  auto reserved = project_rooted_read_optional(root(), "NUL", 100);
  ASSERT_TRUE(reserved);
  EXPECT_FALSE(reserved->has_value());
  EXPECT_EQ(error_of(project_rooted_read_optional(root(), "none/f", 100)),
            "project_parent_open_failed:" + system_text(platform::errors::no_entry));

  fs::create_hard_link(at("f"), at("g"));
  EXPECT_EQ(error_of(project_rooted_read_optional(root(), "f", 100)), "project_rooted_optional_read_identity_invalid.links");
  fs::remove(at("g"));
  fs::create_symlink(at("f"), at("link"));
  EXPECT_EQ(error_of(project_rooted_read_optional(root(), "link", 100)), "project_path_not_plain_file");
}

TEST_F(RootsRootedRead, ReadToEndReadsAnyFileWithoutLimit) {
  write_file("Main.TSCN", std::string(200000, 's'));
  fs::create_hard_link(at("Main.TSCN"), at("twin"));
  auto whole = project_rooted_read_to_end(root(), "Main.TSCN");
  ASSERT_TRUE(whole) << error_of(whole);
  EXPECT_EQ(whole->size(), 200000u);
  EXPECT_EQ(error_of(project_rooted_read_to_end(root(), "missing.TSCN")),
            "project_file_open_failed:ext_tscn:" + system_text(platform::errors::no_entry));
  auto handle = project_rooted_open_plain_file(root(), "twin");
  ASSERT_TRUE(handle);
  platform::inject_fault(platform::FaultPoint::read, platform::errors::io);
  EXPECT_EQ(error_of(project_rooted_read_to_end(root(), "twin")), "project_file_read_failed:" + system_text(platform::errors::io));
}

TEST_F(RootsRootedRead, StreamOpensHandTheCheckedFileAndItsFacts) {
  write_file("asset.png", "png-bytes");
  auto stream = project_rooted_stream_read_open(root(), "asset.png", open_read_sharing_all);
  ASSERT_TRUE(stream) << error_of(stream);
  const auto facts = *platform::read_file_facts_beneath(root().handle(), "asset.png");
  EXPECT_EQ(stream->identity, FilesystemIdentity::unix_variant(facts.volume_id, facts.inode));
  EXPECT_EQ(stream->size, 9u);
  EXPECT_EQ(stream->links, 1u);
  std::array<std::byte, 16> buffer{};
  EXPECT_EQ(*platform::read_some(stream->handle.get(), buffer), 9u);

  auto none = project_rooted_optional_stream_read_open(root(), "no/such/file");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(error_of(project_rooted_stream_read_open(root(), "gone", open_read_sharing_no_write)),
            "project_rooted_stream_read_open_failed:" + system_text(platform::errors::no_entry));

  fs::create_hard_link(at("asset.png"), at("copy.png"));
  EXPECT_EQ(error_of(project_rooted_stream_read_open(root(), "asset.png", open_read_sharing_no_delete)),
            "project_rooted_stream_read_identity_invalid");
  EXPECT_EQ(error_of(project_rooted_optional_stream_read_open(root(), "asset.png")),
            "project_rooted_optional_stream_read_identity_invalid.links");
}

}  // namespace
}  // namespace quillory::path_policy
