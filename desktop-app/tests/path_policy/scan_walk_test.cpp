// Bounded scans on real trees: order, identities, totals and times; the three limits; links,
// special files and other volumes; the visitors; stop checks; the depth cap; and the failures
// the fault seam stands in for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

#include "path_policy/scan.h"
#include "platform/directory_listing.h"
#include "platform/fault_seam.h"
#include "scan_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace scan_testing;
using platform::FaultPoint;
namespace errors = platform::errors;

const StopCheck go_on = [] { return common::ok(); };

class ScanTest : public ScanFolder {};

TEST_F(ScanTest, ListsEveryEntryDepthFirstEachFolderAfterItsContents) {
  write_file("a/b/f1", "abc");
  make_folder("a/d");
  write_file("top.txt", "hello");

  auto scan = project_rooted_scan(root(), ScanLimits::unlimited(), false, nullptr, go_on);
  ASSERT_TRUE(scan) << error_of(scan);
  EXPECT_EQ(sorted(paths_of(scan->entries)), (std::set<std::string>{"a/", "a/b/", "a/b/f1", "a/d/", "top.txt"}));
  EXPECT_EQ(scan->entry_count, 5u);
  EXPECT_EQ(scan->total_file_bytes, 8u);

  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < scan->entries.size(); ++i) position[scan->entries[i].relative_path] = i;
  EXPECT_LT(position["a/b/f1"], position["a/b"]);
  EXPECT_LT(position["a/b"], position["a"]);
  EXPECT_LT(position["a/d"], position["a"]);
  for (const auto& entry : scan->entries) {
    EXPECT_EQ(entry.identity, identity_at(entry.relative_path)) << entry.relative_path;
    EXPECT_EQ(entry.is_directory, fs::is_directory(at(entry.relative_path))) << entry.relative_path;
  }
}

TEST_F(ScanTest, TimesStartAtTheRootAndFoldFilesAndPrunedFolders) {
  auto empty = project_rooted_scan(root(), ScanLimits::unlimited(), false, nullptr, go_on);
  ASSERT_TRUE(empty) << error_of(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_EQ(empty->oldest_modified, empty->newest_modified);

  write_file("old.txt", "x");
  make_folder("pruned/inner");
  write_file("pruned/inner/hidden.txt", "y");
  set_modified("pruned/inner/hidden.txt", 4000000000);  // inside a pruned folder: never counted
  set_modified("old.txt", -100);                        // before 1970
  set_modified("pruned", 3000000000);
  set_modified("", 1700000000);

  ScanVisitor visitor = PruneFilter{[](std::string_view path) { return path == "pruned"; }};
  auto scan = project_rooted_scan(root(), ScanLimits::unlimited(), true, &visitor, go_on);
  ASSERT_TRUE(scan) << error_of(scan);
  EXPECT_EQ(paths_of(scan->entries), (std::vector<std::string>{"old.txt"}));
  EXPECT_EQ(scan->oldest_modified, -100);
  EXPECT_EQ(scan->newest_modified, 3000000000);
}

TEST_F(ScanTest, LimitsFailWithTheirCodesAtTheFirstEntryPastThem) {
  make_folder("a");
  write_file("a/x", "1");
  write_file("b", "22");  // 3 entries, 3 bytes, depth 2
  constexpr auto no = scan_no_limit;
  struct Case {
    ScanLimits limits;
    std::string expected;
  } cases[] = {
      {{3, no, no}, "<ok>"},
      {{2, no, no}, "project_rooted_scan_entry_limit_exceeded"},
      {{no, 3, no}, "<ok>"},
      {{no, 2, no}, "project_rooted_scan_byte_limit_exceeded"},
      {{no, no, 2}, "<ok>"},
      {{no, no, 1}, "project_rooted_scan_depth_limit_exceeded"},
      {{no, no, 0}, "project_rooted_scan_depth_limit_exceeded"},
  };
  for (const auto& c : cases) {
    auto listed = project_rooted_list_entries(root(), c.limits);
    EXPECT_EQ(error_of(listed), c.expected)
        << c.limits.max_entries << " " << c.limits.max_total_bytes << " " << c.limits.max_depth;
  }
}

TEST_F(ScanTest, EmptyFilesPassAZeroByteLimitAndDepthOneAllowsEmptyFolders) {
  write_file("e1", "");
  write_file("e2", "");
  make_folder("empty");
  EXPECT_TRUE(project_rooted_list_entries(root(), {scan_no_limit, 0, 1}));
  write_file("full", "x");
  EXPECT_EQ(error_of(project_rooted_list_entries(root(), {scan_no_limit, 0, 1})),
            "project_rooted_scan_byte_limit_exceeded");
  write_file("empty/inner", "");
  EXPECT_EQ(error_of(project_rooted_list_entries(root(), {scan_no_limit, scan_no_limit, 1})),
            "project_rooted_scan_depth_limit_exceeded");
}

TEST_F(ScanTest, TheEntryLimitCountsALinkThatWouldBePassedOver) {
  write_file("a", "");
  write_file("b", "");
  EXPECT_TRUE(project_rooted_scan_with_visitor(root(), {2, scan_no_limit, scan_no_limit}, nullptr, go_on));
  // The link must come after both files in listing order, so that only the link breaks the limit.
  bool link_is_last = false;
  for (int attempt = 0; attempt < 100 && !link_is_last; ++attempt) {
    const std::string name = "link" + std::to_string(attempt);
    make_link(name, "a");
    auto order = platform::list_directory(root().handle());
    ASSERT_TRUE(order.has_value());
    link_is_last = order->back().name == name;
    if (!link_is_last) fs::remove(at(name));
  }
  ASSERT_TRUE(link_is_last);
  EXPECT_EQ(error_of(project_rooted_scan_with_visitor(root(), {2, scan_no_limit, scan_no_limit}, nullptr, go_on)),
            "project_rooted_scan_entry_limit_exceeded");
  EXPECT_TRUE(project_rooted_scan_with_visitor(root(), {3, scan_no_limit, scan_no_limit}, nullptr, go_on));
}

TEST_F(ScanTest, LinksAreRefusedOrPassedOverButNeverFollowed) {
  write_file("../outside-secret/file", "secret");
  make_link("dir/to-outside", base_ / "outside-secret");
  make_link("dir/dangling", "nowhere");
  write_file("dir/plain", "p");

  EXPECT_EQ(error_of(project_rooted_list_entries(root(), ScanLimits::unlimited())).substr(0, 37),
            "project_rooted_scan_reparse_rejected:");
  auto visited = project_rooted_scan_with_visitor(root(), ScanLimits::unlimited(), nullptr, go_on);
  ASSERT_TRUE(visited) << error_of(visited);
  EXPECT_EQ(paths_of(visited->entries), (std::vector<std::string>{"dir/plain", "dir/"}));
  EXPECT_EQ(sorted(visited->passed_links), (std::set<std::string>{"dir/dangling", "dir/to-outside"}));
  auto unlimited = project_rooted_scan_unlimited(root());
  ASSERT_TRUE(unlimited) << error_of(unlimited);
  EXPECT_EQ(unlimited->size(), 2u);
}

TEST_F(ScanTest, ALinkIsRejectedWithItsRelativePath) {
  make_link("sub/link", "/");
  EXPECT_EQ(error_of(project_rooted_list_entries(root(), ScanLimits::unlimited())),
            "project_rooted_scan_reparse_rejected:sub/link");
}

TEST_F(ScanTest, APipeIsRejectedUnderEveryVisitor) {
  make_fifo("sub/pipe");
  const std::string expected = "project_rooted_scan_special_file_rejected:sub/pipe";
  EXPECT_EQ(error_of(project_rooted_list_entries(root(), ScanLimits::unlimited())), expected);
  EXPECT_EQ(error_of(project_rooted_list_project_content(root(), go_on)), expected);
  EXPECT_EQ(error_of(project_rooted_scan_with_visitor(root(), ScanLimits::unlimited(), nullptr, go_on)), expected);
}

TEST_F(ScanTest, AnEntryOnAnotherVolumeEndsTheScan) {
  make_folder("mnt");
  write_file("before", "x");
  if (std::system(("mount -t tmpfs -o size=1m quillory-scan-test '" + at("mnt").string() + "' 2>/dev/null").c_str()) !=
      0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  write_file("mnt/inside", "y");
  auto listed = project_rooted_list_entries(root(), ScanLimits::unlimited());
  auto content = project_rooted_list_project_content(root(), go_on);
  EXPECT_EQ(std::system(("umount '" + at("mnt").string() + "'").c_str()), 0);
  EXPECT_EQ(error_of(listed), "project_path_volume_changed");
  EXPECT_EQ(error_of(content), "project_path_volume_changed");
}

TEST_F(ScanTest, ProjectContentSkipsHiddenFoldersAndNestedProjectsAndRecordsTroubleSpots) {
  write_file(".git/HEAD", "ref");
  write_file(".godot/cache", "c");
  write_file(".quillory/project-identity.json", "{}");
  write_file("scenes/.quillory/stale", "s");
  write_file("nested/project.godot", "");
  write_file("nested/scene.tscn", "");
  write_file(".gitignore", "*");
  write_file("scenes/main.tscn", "m");
  write_file("scenes/broken", "b");
  write_file("bad:name", "");
  make_link("link", "scenes");

  platform::ScopedFaults faults;
  platform::inject_fault(FaultPoint::open, errors::io, 1, 0, "broken");
  auto content = project_rooted_list_project_content(root(), go_on);
  ASSERT_TRUE(content) << error_of(content);
  EXPECT_EQ(sorted(paths_of(content->entries)), (std::set<std::string>{".quillory/", ".quillory/project-identity.json",
                                                                       ".gitignore", "scenes/", "scenes/main.tscn"}));
  EXPECT_EQ(sorted(content->unreadable), (std::set<std::string>{"bad:name", "scenes/broken"}));
  EXPECT_EQ(content->passed_links, (std::vector<std::string>{"link"}));
}

TEST_F(ScanTest, ANestedProjectIsAPlainFileNamedExactlyProjectGodot) {
  make_folder("plain");
  write_file("real/project.godot", "");
  write_file("other-case/Project.godot", "");
  write_file("linked/target", "");
  make_link("linked/project.godot", "target");
  make_folder("folder/project.godot");
  const auto holds = [this](std::string_view folder) {
    return error_of(holds_godot_project_file(open_folder(folder).get()));
  };
  auto real = holds_godot_project_file(open_folder("real").get());
  ASSERT_TRUE(real);
  EXPECT_TRUE(*real);
  for (const char* folder : {"plain", "other-case", "linked", "folder"}) {
    auto answer = holds_godot_project_file(open_folder(folder).get());
    ASSERT_TRUE(answer) << holds(folder);
    EXPECT_FALSE(*answer) << folder;
  }
}

TEST_F(ScanTest, AnyFileProbeStopsAtTheFirstFile) {
  make_folder("a/b");
  make_folder("c");
  auto none = project_rooted_holds_any_file(root(), go_on);
  ASSERT_TRUE(none) << error_of(none);
  EXPECT_FALSE(*none);
  ScanVisitor probe = AnyFileProbe{};
  auto all_folders = project_rooted_scan(root(), ScanLimits::unlimited(), true, &probe, go_on);
  ASSERT_TRUE(all_folders);
  EXPECT_EQ(sorted(paths_of(all_folders->entries)), (std::set<std::string>{"a/", "a/b/", "c/"}));

  write_file("a/b/file", "");
  write_file("c/other", "");
  probe = AnyFileProbe{};
  auto found = project_rooted_scan(root(), ScanLimits::unlimited(), true, &probe, go_on);
  ASSERT_TRUE(found) << error_of(found);
  EXPECT_TRUE(std::get<AnyFileProbe>(probe).found);
  EXPECT_EQ(std::count_if(found->entries.begin(), found->entries.end(), [](const auto& e) { return !e.is_directory; }),
            1);
  EXPECT_TRUE(*project_rooted_holds_any_file(root(), go_on));
}

TEST_F(ScanTest, ComponentInvalidNamesFailUnlessAVisitorSaysOtherwise) {
  write_file("ok/trailing.", "");
  EXPECT_EQ(error_of(project_rooted_list_entries(root(), ScanLimits::unlimited())),
            "project_path_windows_component_invalid");
  auto filtered = project_rooted_scan_with_visitor(root(), ScanLimits::unlimited(), nullptr, go_on);
  ASSERT_TRUE(filtered) << error_of(filtered);
  EXPECT_EQ(paths_of(filtered->entries), (std::vector<std::string>{"ok/"}));
  EXPECT_TRUE(*project_rooted_holds_any_file(root(), go_on));  // may hide a file
}

TEST_F(ScanTest, NamesReservedForDevicesElsewhereAreScannedLikeAnyOther) {
  write_file("nul.txt", "n");
  write_file("COM1", "c");
  auto listed = project_rooted_list_entries(root(), ScanLimits::unlimited());
  ASSERT_TRUE(listed) << error_of(listed);
  EXPECT_EQ(sorted(paths_of(*listed)), (std::set<std::string>{"COM1", "nul.txt"}));
}

TEST_F(ScanTest, TheStopCheckEndsTheScanWithItsText) {
  write_file("a/one", "");
  write_file("a/two", "");
  int calls = 0;
  const StopCheck stop_late = [&calls]() -> common::Result<void> {
    if (++calls == 4) return common::fail("release_export_stopped");
    return common::ok();
  };
  EXPECT_EQ(error_of(project_rooted_list_entries_stoppable(root(), ScanLimits::unlimited(), stop_late)),
            "release_export_stopped");
  EXPECT_EQ(calls, 4);

  const StopCheck stop_now = [] { return common::fail("release_export_cancelled_for_app_exit"); };
  EXPECT_EQ(error_of(project_rooted_list_entries_stoppable(root(), ScanLimits::unlimited(), stop_now)),
            "release_export_cancelled_for_app_exit");
}

TEST_F(ScanTest, ABudgetScanKeepsIdentitiesAndUsesItsOwnLimits) {
  write_file("a", "x");
  int consulted = 0;
  const StopCheck budget = [&consulted]() -> common::Result<void> {
    if (++consulted > 100) return common::fail("local_asset_turn_cleanup_work_limit");
    return common::ok();
  };
  auto scan = project_rooted_scan_with_budget(root(), 10, budget);
  ASSERT_TRUE(scan) << error_of(scan);
  ASSERT_EQ(scan->entries.size(), 1u);
  EXPECT_EQ(scan->entries[0].identity, identity_at("a"));
  EXPECT_EQ(error_of(project_rooted_scan_with_budget(root(), 0, budget)), "project_rooted_scan_entry_limit_exceeded");
}

TEST_F(ScanTest, ADeepTreeStopsAtTheDepthCapEvenWithoutLimits) {
  std::string path;
  for (std::uint64_t level = 0; level < scan_depth_cap; ++level) path += (path.empty() ? "d" : "/d");
  make_folder(path);
  auto at_cap = project_rooted_scan_unlimited(root());
  ASSERT_TRUE(at_cap) << error_of(at_cap);
  EXPECT_EQ(at_cap->size(), scan_depth_cap);

  make_folder(path + "/deeper");
  EXPECT_EQ(error_of(project_rooted_scan_unlimited(root())), "project_rooted_scan_depth_limit_exceeded");
  EXPECT_EQ(error_of(project_rooted_list_project_content(root(), go_on)), "project_rooted_scan_depth_limit_exceeded");
  EXPECT_EQ(error_of(project_rooted_holds_any_file(root(), go_on)), "project_rooted_scan_depth_limit_exceeded");
}

TEST_F(ScanTest, ABusyEntryIsRetriedThenLeftOutButStrictScansFail) {
  write_file("locked", "x");
  write_file("free", "y");
  platform::ScopedFaults faults;
  platform::inject_fault(FaultPoint::open, errors::access, 7, 0, "locked");
  auto listed = project_rooted_list_entries(root(), ScanLimits::unlimited());
  ASSERT_TRUE(listed) << error_of(listed);
  EXPECT_EQ(sorted(paths_of(*listed)), (std::set<std::string>{"free", "locked"}));
  EXPECT_EQ(clock_.sleeps(),
            (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(40), std::chrono::milliseconds(80),
                                                    std::chrono::milliseconds(120), std::chrono::milliseconds(160),
                                                    std::chrono::milliseconds(200), std::chrono::milliseconds(240),
                                                    std::chrono::milliseconds(280)}));

  platform::inject_fault(FaultPoint::open, errors::access, 8, 0, "locked");
  listed = project_rooted_list_entries(root(), ScanLimits::unlimited());
  ASSERT_TRUE(listed) << error_of(listed);
  EXPECT_EQ(paths_of(*listed), (std::vector<std::string>{"free"}));

  platform::inject_fault(FaultPoint::open, errors::access, 8, 0, "locked");
  EXPECT_EQ(error_of(project_rooted_scan_strict(root(), ScanLimits::unlimited(), go_on)),
            "project_rooted_scan_open_entry_failed:Permission denied (os error 13)");
}

TEST_F(ScanTest, SystemFailuresCarryTheirCodes) {
  write_file("sub/file", "x");
  platform::ScopedFaults faults;
  struct Case {
    FaultPoint point;
    int skip;
    std::string name;
    std::string expected;
  } cases[] = {
      {FaultPoint::read_facts, 0, "", "project_rooted_scan_metadata_failed:Input/output error (os error 5)"},
      {FaultPoint::read_facts, 1, "", "project_handle_metadata_failed:Input/output error (os error 5)"},
      {FaultPoint::open, 0, "", "project_rooted_scan_open_failed:Input/output error (os error 5)"},
      {FaultPoint::open, 0, "file", "project_rooted_scan_open_entry_failed:Input/output error (os error 5)"},
      {FaultPoint::list_directory, 0, "", "project_rooted_scan_read_failed:Input/output error (os error 5)"},
      {FaultPoint::list_directory, 1, "", "project_rooted_scan_read_failed:Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    platform::clear_faults();
    platform::inject_fault(c.point, errors::io, 1, c.skip, c.name);
    EXPECT_EQ(error_of(project_rooted_list_entries(root(), ScanLimits::unlimited())), c.expected) << c.expected;
  }
}

TEST_F(ScanTest, ContentAndProbeVisitorsTolerateASubFolderThatCannotBeListed) {
  write_file("sub/file", "x");
  write_file("top", "y");
  platform::ScopedFaults faults;
  // The first listing query is the root's; the second is the sub-folder's.
  platform::inject_fault(FaultPoint::list_directory, errors::io, 1, 1);
  auto content = project_rooted_list_project_content(root(), go_on);
  ASSERT_TRUE(content) << error_of(content);
  EXPECT_EQ(content->unreadable, (std::vector<std::string>{"sub"}));
  EXPECT_TRUE(std::find(content->entries.begin(), content->entries.end(), ListedEntry{"sub", true}) !=
              content->entries.end());
}

}  // namespace
}  // namespace quillory::path_policy
