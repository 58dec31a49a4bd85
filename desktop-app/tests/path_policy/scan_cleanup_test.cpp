// Tree clean-up on real trees: only scanned entries are removed, each only while it is what the
// scan saw, and success is reported only when nothing at all is left. Plus the leaf-first order
// of listed entries.

#include <gtest/gtest.h>

#include <functional>

#include "path_policy/removal_order.h"
#include "path_policy/tree_cleanup.h"
#include "platform/fault_seam.h"
#include "scan_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace scan_testing;
using platform::FaultPoint;
namespace errors = platform::errors;

class CleanupTest : public ScanFolder {
 protected:
  // A stop check that runs `act` once, the first time `trigger` holds, and always goes on.
  static StopCheck act_once_when(std::function<bool()> trigger, std::function<void()> act) {
    auto done = std::make_shared<bool>(false);
    return [trigger = std::move(trigger), act = std::move(act), done]() -> common::Result<void> {
      if (!*done && trigger()) {
        *done = true;
        act();
      }
      return common::ok();
    };
  }
  bool gone(std::string_view relative) const { return !fs::exists(fs::symlink_status(at(relative))); }
};

TEST_F(CleanupTest, AnEmptyRootStaysEmpty) {
  EXPECT_TRUE(project_rooted_cleanup_tree(root(), ScanLimits::unlimited()));
  EXPECT_TRUE(fs::is_directory(project_path()));
}

TEST_F(CleanupTest, EmptiesTheTreeAndKeepsTheRoot) {
  write_file("a/b/file", "x");
  make_folder("a/b/d");
  make_folder("a/c");
  write_file("top", "y");
  auto cleaned = project_rooted_cleanup_tree(root(), ScanLimits::unlimited());
  ASSERT_TRUE(cleaned) << error_of(cleaned);
  EXPECT_TRUE(fs::is_directory(project_path()));
  EXPECT_TRUE(names_in("").empty());
}

TEST_F(CleanupTest, LinksAndLimitsFailBeforeAnythingIsRemoved) {
  write_file("keep/file", "x");
  make_link("keep/link", "file");
  EXPECT_EQ(error_of(project_rooted_cleanup_tree(root(), ScanLimits::unlimited())),
            "project_rooted_scan_reparse_rejected:keep/link");
  fs::remove(at("keep/link"));
  EXPECT_EQ(error_of(project_rooted_cleanup_tree(root(), {1, scan_no_limit, scan_no_limit})),
            "project_rooted_scan_entry_limit_exceeded");
  EXPECT_EQ(read_file("keep/file"), "x");
}

TEST_F(CleanupTest, AFileThatCannotBeRemovedFailsTheCleanUp) {
  write_file("dir/stuck", "x");
  write_file("other", "y");
  platform::ScopedFaults faults;
  platform::inject_fault(FaultPoint::remove, errors::access, 1, 0, "stuck");
  EXPECT_EQ(error_of(project_rooted_cleanup_tree(root(), ScanLimits::unlimited())),
            "project_rooted_remove_failed:Permission denied (os error 13)");
  EXPECT_EQ(read_file("dir/stuck"), "x");
}

TEST_F(CleanupTest, AnEntryThatCannotBeOpenedIsNeverReportedAsCleanedUp) {
  write_file("held", "x");
  write_file("free", "y");
  platform::ScopedFaults faults;
  // Locked through the first scan (which leaves it out) and through the proof.
  platform::inject_fault(FaultPoint::open, errors::access, 100, 0, "held");
  EXPECT_EQ(error_of(project_rooted_cleanup_tree(root(), ScanLimits::unlimited())),
            "project_rooted_scan_open_entry_failed:Permission denied (os error 13)");
  EXPECT_EQ(read_file("held"), "x");
  EXPECT_TRUE(gone("free"));
}

TEST_F(CleanupTest, AnEntryAddedAfterTheScanIsLeftAloneAndReported) {
  write_file("x", "1");
  write_file("y", "2");
  // Once the first removal has happened, something new appears directly under the root.
  auto stop = act_once_when([this] { return gone("x") || gone("y"); }, [this] { write_file("new", "n"); });
  EXPECT_EQ(error_of(project_rooted_cleanup_tree_stoppable(root(), ScanLimits::unlimited(), stop)),
            "project_rooted_cleanup_concurrent_growth");
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"new"}));
}

TEST_F(CleanupTest, AFileAddedToAScannedFolderStopsItsRemoval) {
  write_file("a/f", "1");
  auto stop = act_once_when([this] { return gone("a/f"); }, [this] { write_file("a/g", "n"); });
  EXPECT_EQ(error_of(project_rooted_cleanup_tree_stoppable(root(), ScanLimits::unlimited(), stop)),
            "project_rooted_remove_dir_failed:Directory not empty (os error 39)");
  EXPECT_EQ(read_file("a/g"), "n");
}

TEST_F(CleanupTest, AReplacedFileIsLeftAlone) {
  write_file("x", "1");
  write_file("y", "2");
  // After the first removal, whichever file is still there is replaced by a new one of that name.
  auto stop = act_once_when([this] { return gone("x") || gone("y"); },
                            [this] {
                              const std::string left = gone("x") ? "y" : "x";
                              // Made while the old file still exists, so it cannot reuse its inode.
                              write_file(left + ".new", "replacement");
                              fs::rename(at(left + ".new"), at(left));
                            });
  EXPECT_EQ(error_of(project_rooted_cleanup_tree_stoppable(root(), ScanLimits::unlimited(), stop)),
            "project_rooted_remove_identity_changed");
  ASSERT_EQ(names_in("").size(), 1u);
  EXPECT_EQ(read_file(names_in("")[0]), "replacement");
}

TEST_F(CleanupTest, AStopInTheMiddleKeepsWhatWasRemovedRemoved) {
  write_file("x", "1");
  write_file("y", "2");
  const StopCheck stop = [this]() -> common::Result<void> {
    if (gone("x") || gone("y")) return common::fail("release_export_stopped");
    return common::ok();
  };
  EXPECT_EQ(error_of(project_rooted_cleanup_tree_stoppable(root(), ScanLimits::unlimited(), stop)),
            "release_export_stopped");
  EXPECT_EQ(names_in("").size(), 1u);
}

TEST_F(CleanupTest, PruningEmptyFoldersKeepsFilesAndTheFoldersThatHoldThem) {
  make_folder("filled/a/empty1/empty2");
  write_file("filled/b/file", "f");
  make_link("filled/link", base_ / "elsewhere");
  make_folder("../elsewhere/empty");
  prune_empty_directories(at("filled").string());
  EXPECT_EQ(names_in("filled"), (std::vector<std::string>{"b", "link"}));
  EXPECT_EQ(read_file("filled/b/file"), "f");
  EXPECT_TRUE(fs::is_directory(base_ / "elsewhere/empty"));

  make_folder("only-empty/x");
  prune_empty_directories(at("only-empty").string());
  EXPECT_FALSE(fs::exists(at("only-empty")));
}

TEST(ScanRemovalOrder, FilesFirstThenDeeperEntriesFirstKeepingListedOrder) {
  std::vector<ListedEntry> entries{{"a/b/f1", false}, {"a/b", true}, {"x", true},
                                   {"a", true},       {"f2", false}, {"y", true}};
  order_entries_for_removal(entries);
  EXPECT_EQ(entries, (std::vector<ListedEntry>{
                         {"a/b/f1", false}, {"f2", false}, {"a/b", true}, {"x", true}, {"a", true}, {"y", true}}));
  std::vector<ListedEntry> none;
  order_entries_for_removal(none);
  EXPECT_TRUE(none.empty());
  std::vector<ListedEntry> one{{"only", true}};
  order_entries_for_removal(one);
  EXPECT_EQ(one, (std::vector<ListedEntry>{{"only", true}}));
}

}  // namespace
}  // namespace quillory::path_policy
