#include "path_policy/create_directory.h"

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "path_policy/handle_checks.h"
#include "primitives_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace primitives_testing;
using namespace std::chrono_literals;
using platform::FaultPoint;
namespace errors = platform::errors;

class CreateDirAll : public PrimitivesFolder {};

TEST_F(CreateDirAll, MakesEveryMissingFolderAndAcceptsExistingOnes) {
  ASSERT_TRUE(project_rooted_create_dir_all(root(), "a/b/"));
  EXPECT_TRUE(fs::is_directory(at("a/b")));
  ASSERT_TRUE(project_rooted_create_dir_all(root(), "a//b/./c"));
  ASSERT_TRUE(project_rooted_create_dir_all(root(), "a\\b\\c"));
  EXPECT_EQ(names_in("a/b"), (std::vector<std::string>{"c"}));
  ASSERT_TRUE(project_rooted_create_dir_all(root(), ""));
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"a"}));
  // Nothing existing is flushed again and nothing waited for.
  platform::inject_fault(FaultPoint::sync, errors::io, 100);
  EXPECT_TRUE(project_rooted_create_dir_all(root(), "a/b/c"));
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(CreateDirAll, RefusesBadPathsBeforeMakingAnything) {
  struct Case {
    std::string_view path;
    std::string_view error;
  };
  const Case cases[] = {
      {"./a", "project_path_lexical_component_invalid"},
      {"x/../a", "project_path_lexical_component_invalid"},
      {"/a", "project_path_lexical_component_invalid"},
      {"C:\\a", "project_path_lexical_component_invalid"},
      {"x/a:b", "project_path_windows_component_invalid"},
      {"x/dot.", "project_path_windows_component_invalid"},
      {"x/space ", "project_path_windows_component_invalid"},
      {"x/aux", "project_path_windows_component_invalid"},
      {"x/Con.txt/y", "project_path_windows_component_invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(project_rooted_create_dir_all(root(), c.path)), c.error) << c.path;
  EXPECT_TRUE(names_in("").empty());
}

TEST_F(CreateDirAll, NeverGoesThroughAFileOrALink) {
  write_file("file", "f");
  fs::create_directory(at("inside"));
  fs::create_directory(base_ / "outside");
  fs::create_directory_symlink("inside", at("link-in"));
  fs::create_directory_symlink(base_ / "outside", at("link-out"));
  EXPECT_EQ(error_of(project_rooted_create_dir_all(root(), "file/b")),
            "project_parent_open_failed:" + system_text(errors::not_dir));
  for (std::string_view path : {"link-in/b", "link-out/b"}) {
    EXPECT_EQ(error_of(project_rooted_create_dir_all(root(), path)),
              "project_parent_open_failed:" + system_text(errors::loop))
        << path;
  }
  EXPECT_TRUE(names_in("inside").empty());
  EXPECT_TRUE(fs::is_empty(base_ / "outside"));
}

TEST_F(CreateDirAll, AVanishedParentIsWaitedForTwelveSecondsOnTheClock) {
  platform::inject_fault(FaultPoint::make_directory, errors::no_entry, 3);
  ASSERT_TRUE(project_rooted_create_dir_all(root(), "cache/shaders"));
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::milliseconds>{20ms, 40ms, 80ms}));
  EXPECT_TRUE(fs::is_directory(at("cache/shaders")));

  platform::clear_faults();
  const auto slept_before = clock_.total_slept();
  platform::inject_fault(FaultPoint::make_directory, errors::no_entry, 1000);
  EXPECT_EQ(error_of(project_rooted_create_dir_all(root(), "cache/other")),
            "project_rooted_create_dir_failed:" + system_text(errors::no_entry) + " after 12000 ms");
  EXPECT_EQ(clock_.total_slept() - slept_before, 12s);
  const auto sleeps = clock_.sleeps();
  ASSERT_GE(sleeps.size(), 8u);
  EXPECT_EQ(std::vector<std::chrono::milliseconds>(sleeps.begin() + 3, sleeps.begin() + 8),
            (std::vector<std::chrono::milliseconds>{20ms, 40ms, 80ms, 160ms, 250ms}));

  // Anything else fails at once.
  platform::clear_faults();
  platform::inject_fault(FaultPoint::make_directory, errors::access);
  EXPECT_EQ(error_of(project_rooted_create_dir_all(root(), "cache/denied")),
            "project_rooted_create_dir_failed:" + system_text(errors::access) + " after 0 ms");
  EXPECT_EQ(names_in("cache"), (std::vector<std::string>{"shaders"}));
}

TEST_F(CreateDirAll, AFolderMadeByAnotherCallerAtTheSameMomentIsAccepted) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        auto made = project_rooted_create_dir_all(root(), "race/" + std::to_string(i) + "/a/b");
        if (!made) {
          ADD_FAILURE() << made.error().text();
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(fs::is_directory(at("race/39/a/b")));
}

TEST_F(CreateDirAll, AFailedFlushOfTheReceivingFolderIsReported) {
  platform::inject_fault(FaultPoint::sync, errors::io);
  EXPECT_EQ(error_of(project_rooted_create_dir_all(root(), "made")),
            "project_rooted_create_dir_sync_failed:directory_flush_failed:" + system_text(errors::io));
  EXPECT_TRUE(fs::is_directory(at("made")));  // made folders are never removed
}

class MkdirExclusive : public PrimitivesFolder {};

TEST_F(MkdirExclusive, CreatesOneNewFolderAndHandsItOver) {
  auto created = project_rooted_mkdir_exclusive(root(), "work//turn-1", 0700);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(created->path, root().path() + "/work/turn-1");
  EXPECT_TRUE(fs::equivalent(created->path, at("work/turn-1")));
  auto identity = read_handle_file_id(created->handle.get());
  ASSERT_TRUE(identity);
  EXPECT_EQ(*identity, created->identity);
  EXPECT_EQ(mode_of(at("work/turn-1")), 0700u);
  EXPECT_EQ(mode_of(at("work")), 0700u);

  auto private_dir = project_rooted_mkdir_exclusive_private(root(), "work/turn-2");
  ASSERT_TRUE(private_dir) << private_dir.error().text();
  EXPECT_EQ(private_dir->path, root().path() + "/work/turn-2");
  EXPECT_EQ(mode_of(at("work/turn-2")), 0700u);
}

TEST_F(MkdirExclusive, AnOrdinaryFolderGetsDefaultPermissionsWhileMissingParentsAreOwnerOnly) {
  fs::create_directory(at("probe"));  // what this process's defaults give a new folder
  const auto defaults = mode_of(at("probe"));
  auto created = project_rooted_mkdir_exclusive(root(), "x/y", 0755);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(mode_of(at("x")), 0700u);
  EXPECT_EQ(mode_of(at("x/y")), defaults);
}

TEST_F(MkdirExclusive, RefusesOtherModesExistingNamesAndBadNames) {
  EXPECT_EQ(error_of(project_rooted_mkdir_exclusive(root(), "../anything", 0600)),
            "project_rooted_directory_mode_invalid");
  EXPECT_EQ(error_of(project_rooted_mkdir_exclusive(root(), "", 0700)), "project_path_empty");
  write_file("taken-file", "f");
  fs::create_directory(at("taken-folder"));
  for (std::string_view name : {"taken-file", "taken-folder"}) {
    EXPECT_EQ(error_of(project_rooted_mkdir_exclusive(root(), name)),
              "project_rooted_mkdir_exclusive_failed:" + system_text(errors::exists))
        << name;
  }
  EXPECT_EQ(read_file("taken-file"), "f");
  EXPECT_EQ(error_of(project_rooted_mkdir_exclusive(root(), "lpt1")), "project_path_windows_component_invalid");
  EXPECT_EQ(error_of(project_rooted_mkdir_exclusive(root(), std::string(32768, 'd'))),
            "project_rooted_lock_name_too_long");
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"taken-file", "taken-folder"}));
}

TEST_F(MkdirExclusive, AFailedProofRemovesTheNewFolderAgain) {
  fs::create_directory(at("parent"));
  platform::inject_fault(FaultPoint::sync, errors::io);
  EXPECT_EQ(error_of(project_rooted_mkdir_exclusive(root(), "parent/new")),
            "project_rooted_created_directory_sync_failed:directory_flush_failed:" + system_text(errors::io));
  EXPECT_TRUE(names_in("parent").empty());

  // The parent's flush is the second; when the removal fails too, its outcome is appended.
  platform::inject_fault(FaultPoint::sync, errors::io, 1, 1);
  platform::inject_fault(FaultPoint::remove, errors::busy, 1, 0, "new");
  EXPECT_EQ(error_of(project_rooted_mkdir_exclusive(root(), "parent/new")),
            "project_rooted_parent_sync_failed:directory_flush_failed:" + system_text(errors::io) +
                ":directory_cleanup=" + system_text(errors::busy) + ":parent_sync=ok");
  EXPECT_EQ(names_in("parent"), (std::vector<std::string>{"new"}));
}

}  // namespace
}  // namespace quillory::path_policy
