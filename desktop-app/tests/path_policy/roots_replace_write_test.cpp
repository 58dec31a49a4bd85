#include "path_policy/replace_write.h"

#include <gtest/gtest.h>

#include "common/uuid.h"
#include "path_policy/rooted_open.h"
#include "platform/clock.h"
#include "platform/fault_seam.h"
#include "platform/file_facts.h"
#include "roots_fixture.h"

namespace quillory::path_policy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::bytes_of;
using testing::error_of;
using testing::system_text;

class RootsReplaceWrite : public testing::RootsFolder {
 protected:
  // Names in the folder other than those listed, which must all be temporaries of `leaf`.
  void expect_only(const fs::path& folder, std::vector<std::string> names) {
    EXPECT_EQ(names_in(folder), names);
  }
};

TEST_F(RootsReplaceWrite, WritesNewFilesAndFoldersAndReplacesOldOnes) {
  ASSERT_TRUE(project_rooted_write(root(), "a\\b/c.txt", "first"));
  EXPECT_EQ(read_file("a/b/c.txt"), "first");
  EXPECT_EQ(fs::status(at("a/b")).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::hard_link_count(at("a/b/c.txt")), 1u);

  fs::create_hard_link(at("a/b/c.txt"), at("a/other-name"));
  ASSERT_TRUE(project_rooted_write(root(), "a/b/c.txt", std::string(300000, 'z')));
  EXPECT_EQ(read_file("a/b/c.txt"), std::string(300000, 'z'));
  // A replace is a new file: the other name keeps the old content.
  EXPECT_EQ(read_file("a/other-name"), "first");

  ASSERT_TRUE(project_rooted_write(root(), "a/b/c.txt", ""));
  EXPECT_EQ(read_file("a/b/c.txt"), "");
  expect_only(at("a/b"), {"c.txt"});
}

TEST_F(RootsReplaceWrite, RefusesBadPathsBeforeTouchingAnything) {
  EXPECT_EQ(error_of(project_rooted_write(root(), "", "x")), "project_path_empty");
  EXPECT_EQ(error_of(project_rooted_write(root(), "a/../b", "x")), "project_path_lexical_component_invalid");
  EXPECT_EQ(error_of(project_rooted_write(root(), "/etc/x", "x")), "project_path_lexical_component_invalid");
  EXPECT_EQ(error_of(project_rooted_write(root(), "a/b.", "x")), "project_path_windows_component_invalid");
  EXPECT_EQ(error_of(project_rooted_write(root(), "a/con.txt", "x")), "project_path_windows_component_invalid");
  EXPECT_TRUE(names_in(project_path()).empty());
}

TEST_F(RootsReplaceWrite, NoReplaceAndOwnerOnlyForms) {
  write_file("kept", "old");
  auto refused = project_rooted_write_no_replace(root(), "kept", bytes_of("new"));
  EXPECT_EQ(error_of(refused), "project_rooted_replace_failed:kept:" + system_text(platform::errors::exists));
  EXPECT_EQ(read_file("kept"), "old");
  ASSERT_TRUE(project_rooted_write_no_replace(root(), "fresh", bytes_of("new")));
  EXPECT_EQ(read_file("fresh"), "new");

  ASSERT_TRUE(project_rooted_write_with_mode(root(), "secret/key.json", bytes_of("{}")));
  EXPECT_EQ(fs::status(at("secret/key.json")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  expect_only(project_path(), {"fresh", "kept", "secret"});
}

TEST_F(RootsReplaceWrite, ContentEqualsAndWriteIfChanged) {
  write_file("f", "same");
  EXPECT_TRUE(project_rooted_content_equals(root(), "f", bytes_of("same")));
  EXPECT_FALSE(project_rooted_content_equals(root(), "f", bytes_of("sama")));
  EXPECT_FALSE(project_rooted_content_equals(root(), "f", bytes_of("same!")));
  EXPECT_FALSE(project_rooted_content_equals(root(), "missing/f", bytes_of("same")));
  EXPECT_EQ(project_rooted_write_if_changed(root(), "f", bytes_of("same")), false);
  EXPECT_EQ(project_rooted_write_if_changed(root(), "f", bytes_of("other")), true);
  EXPECT_EQ(read_file("f"), "other");

  fs::create_hard_link(at("f"), at("g"));
  EXPECT_FALSE(project_rooted_content_equals(root(), "f", bytes_of("other")));
  EXPECT_EQ(project_rooted_write_if_changed(root(), "f", bytes_of("other")), true);
  EXPECT_TRUE(project_rooted_content_equals(root(), "f", bytes_of("other")));
}

TEST_F(RootsReplaceWrite, EachFailingStepLeavesTheOldContentWhole) {
  struct Case {
    const char* name;
    platform::FaultPoint point;
    int error;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"open", platform::FaultPoint::create, platform::errors::no_space,
       "project_rooted_write_open_failed:" + system_text(platform::errors::no_space)},
      {"write", platform::FaultPoint::write, platform::errors::no_space,
       "project_rooted_write_failed:dir/target.json:" + system_text(platform::errors::no_space)},
      {"fsync", platform::FaultPoint::sync, platform::errors::io,
       "project_rooted_write_sync_failed:dir/target.json:" + system_text(platform::errors::io)},
      {"rename", platform::FaultPoint::rename, platform::errors::io,
       "project_rooted_replace_failed:dir/target.json:" + system_text(platform::errors::io)},
  };
  write_file("dir/target.json", "old content");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::inject_fault(c.point, c.error);
    EXPECT_EQ(error_of(project_rooted_write(root(), "dir\\target.json", std::string(200000, 'n'))), c.expected);
    platform::clear_faults();
    EXPECT_EQ(read_file("dir/target.json"), "old content");
    expect_only(at("dir"), {"target.json"});
  }
}

TEST_F(RootsReplaceWrite, AFailedCheckOfTheNewFileRemovesIt) {
  write_file("target", "old");
  // The first facts read is the new temporary's plain-file and volume check.
  platform::inject_fault(platform::FaultPoint::read_facts, platform::errors::io);
  EXPECT_EQ(error_of(project_rooted_write(root(), "target", "new")),
            "project_handle_metadata_failed:" + system_text(platform::errors::io));
  EXPECT_EQ(read_file("target"), "old");
  expect_only(project_path(), {"target"});
}

TEST_F(RootsReplaceWrite, AFailedCleanUpIsAppendedAndLeavesOnlyANamedTemporary) {
  write_file("target", "old");
  platform::inject_fault(platform::FaultPoint::write, platform::errors::no_space);
  platform::inject_fault(platform::FaultPoint::remove, platform::errors::busy);
  auto written = project_rooted_write(root(), "target", "new");
  EXPECT_EQ(error_of(written), "project_rooted_write_failed:target:" + system_text(platform::errors::no_space) +
                                   ";temporary_cleanup_failed=" + system_text(platform::errors::busy));
  EXPECT_EQ(read_file("target"), "old");
  const auto names = names_in(project_path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "target");
  ASSERT_EQ(names[0].rfind(".target.quillory-tmp-", 0), 0u) << names[0];
  EXPECT_TRUE(common::is_canonical_uuid_v4(names[0].substr(std::string(".target.quillory-tmp-").size())));
}

TEST_F(RootsReplaceWrite, ABlockedRenameIsRetriedForTenSecondsThenExplained) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  write_file("busy", "old");
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::busy, /*times=*/1000);
  auto written = project_rooted_write(root(), "busy", "new");
  const std::string text = error_of(written);
  EXPECT_EQ(text.rfind("The system blocked saving this file. Close anything that has it open, then try again. (busy: " +
                           system_text(platform::errors::busy) + "; tried ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(" times over 10000 ms)"), std::string::npos) << text;
  EXPECT_EQ(clock.total_slept(), 10s);
  EXPECT_EQ(read_file("busy"), "old");
  expect_only(project_path(), {"busy"});

  platform::clear_faults();
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::busy, /*times=*/3);
  EXPECT_TRUE(project_rooted_write(root(), "busy", "new"));
  EXPECT_EQ(read_file("busy"), "new");
}

TEST_F(RootsReplaceWrite, AFolderFlushFailureAfterTheRenameReportsTheNewContentInPlace) {
  write_file("t", "old");
  // The temporary's flush passes, the folder's flush after the rename fails.
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::io, /*times=*/1, /*skip=*/1);
  EXPECT_EQ(error_of(project_rooted_write(root(), "t", "new")),
            "project_rooted_parent_sync_failed:directory_flush_failed:" + system_text(platform::errors::io));
  EXPECT_EQ(read_file("t"), "new");
}

TEST_F(RootsReplaceWrite, OverwriteRewritesInPlaceOnlyTheExpectedFile) {
  write_file("journal.json", "a much longer old content");
  const auto facts = *platform::read_file_facts_beneath(root().handle(), "journal.json");
  const auto expected = FilesystemIdentity::unix_variant(facts.volume_id, facts.inode);

  ASSERT_TRUE(project_rooted_overwrite(root(), "journal.json", expected, bytes_of("short")));
  EXPECT_EQ(read_file("journal.json"), "short");
  EXPECT_EQ(platform::read_file_facts_beneath(root().handle(), "journal.json")->inode, facts.inode);

  fs::rename(at("journal.json"), at("journal.old"));
  write_file("journal.json", "replaced");
  EXPECT_EQ(error_of(project_rooted_overwrite(root(), "journal.json", expected, bytes_of("x"))),
            "project_rooted_overwrite_identity_changed");
  EXPECT_EQ(read_file("journal.json"), "replaced");

  fs::create_hard_link(at("journal.old"), at("second"));
  EXPECT_EQ(error_of(project_rooted_overwrite(root(), "journal.old", expected, bytes_of("x"))),
            "project_rooted_overwrite_identity_changed");
  fs::create_symlink(at("second"), at("link"));
  EXPECT_EQ(error_of(project_rooted_overwrite(root(), "link", expected, bytes_of("x"))),
            "project_rooted_overwrite_identity_changed");
  EXPECT_EQ(error_of(project_rooted_overwrite(root(), "gone", expected, bytes_of("x"))),
            "project_rooted_overwrite_open_failed:" + system_text(platform::errors::no_entry));
  EXPECT_EQ(read_file("second"), "short");

  fs::remove(at("second"));
  platform::inject_fault(platform::FaultPoint::write, platform::errors::no_space);
  EXPECT_EQ(error_of(project_rooted_overwrite(root(), "journal.old", expected, bytes_of("xyz"))),
            "project_rooted_overwrite_failed:" + system_text(platform::errors::no_space));
  // In place and not atomic: the failed rewrite leaves the file short.
  EXPECT_EQ(read_file("journal.old"), "");
}

}  // namespace
}  // namespace quillory::path_policy
