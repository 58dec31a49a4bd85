#include "path_policy/publish.h"

#include <chrono>
#include <optional>
#include <string>

#include "path_policy/rooted_open.h"
#include "primitives_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace primitives_testing;
using namespace std::chrono_literals;
using platform::FaultPoint;
namespace errors = platform::errors;

class Publish : public PrimitivesFolder {};

TEST_F(Publish, GivesTheFileASecondNameAndMakesMissingFolders) {
  write_file("staging/template.zip", "zip bytes");
  ASSERT_TRUE(project_rooted_publish(root(), "staging/template.zip", "library/v4/template.zip"));
  EXPECT_TRUE(fs::equivalent(at("staging/template.zip"), at("library/v4/template.zip")));
  EXPECT_EQ(fs::hard_link_count(at("staging/template.zip")), 2u);
  EXPECT_EQ(read_file("library/v4/template.zip"), "zip bytes");
  EXPECT_EQ(mode_of(at("library")), 0700u);
}

TEST_F(Publish, NeverReplacesTheDestination) {
  write_file("source.bin", "new");
  write_file("dest.bin", "old");
  fs::create_symlink("missing-target", at("dangling"));
  for (std::string_view destination : {"dest.bin", "dangling"}) {
    EXPECT_EQ(error_of(project_rooted_publish(root(), "source.bin", destination)),
              "project_rooted_publish_new_destination_exists")
        << destination;
  }
  EXPECT_EQ(fs::hard_link_count(at("source.bin")), 1u);
  EXPECT_EQ(read_file("dest.bin"), "old");
  EXPECT_EQ(fs::read_symlink(at("dangling")), "missing-target");
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("missing-target"))));
}

TEST_F(Publish, RefusesASourceThatIsNotAPlainSingleNamedFile) {
  write_file("twice.bin", "x");
  fs::create_hard_link(at("twice.bin"), at("twice-again.bin"));
  fs::create_directory(at("folder"));
  write_file("real.bin", "r");
  fs::create_symlink("real.bin", at("link.bin"));
  for (std::string_view source : {"twice.bin", "folder", "link.bin"}) {
    EXPECT_EQ(error_of(project_rooted_publish(root(), source, "published")),
              "project_rooted_publish_source_identity_invalid")
        << source;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("published"))));
  EXPECT_EQ(error_of(project_rooted_publish(root(), "absent.bin", "published")),
            "project_rooted_publish_source_open_failed:" + system_text(errors::no_entry));
}

TEST_F(Publish, RefusesADestinationNameNoPlatformMayHold) {
  write_file("source.bin", "s");
  EXPECT_EQ(error_of(project_rooted_publish(root(), "source.bin", "out/com1.bin")),
            "project_path_windows_component_invalid");
  EXPECT_EQ(error_of(project_rooted_publish(root(), "source.bin", "out/name.")),
            "project_path_windows_component_invalid");
  EXPECT_EQ(fs::hard_link_count(at("source.bin")), 1u);
}

TEST_F(Publish, TheLinkPrimitiveReportsAnExistingNameByItsWholeCode) {
  write_file("a.bin", "a");
  write_file("b.bin", "b");
  auto folder = open_folder("");
  auto file = open_entry(folder.get(), "a.bin");
  EXPECT_EQ(error_of(publish_new_by_handle(file.get(), folder.get(), "b.bin")),
            "project_rooted_publish_new_destination_exists");
  ASSERT_TRUE(publish_new_by_handle(file.get(), folder.get(), "c.bin"));
  EXPECT_TRUE(fs::equivalent(at("a.bin"), at("c.bin")));
}

class RenameNew : public PrimitivesFolder {};

TEST_F(RenameNew, MovesFilesAndFoldersKeepingTheirIdentity) {
  write_file("turn/asset.glb", "mesh");
  write_file("turn/folder/inner.txt", "inner");
  ASSERT_TRUE(project_rooted_rename_new(root(), "turn/asset.glb", "library/asset.glb"));
  ASSERT_TRUE(project_rooted_rename_new(root(), "turn/folder", "library/folder"));
  EXPECT_FALSE(fs::exists(at("turn/asset.glb")));
  EXPECT_EQ(read_file("library/asset.glb"), "mesh");
  EXPECT_EQ(read_file("library/folder/inner.txt"), "inner");
  EXPECT_EQ(fs::hard_link_count(at("library/asset.glb")), 1u);
  EXPECT_TRUE(names_in("turn").empty());
}

TEST_F(RenameNew, AnExistingDestinationIsNeverReplacedAndNewFoldersStay) {
  write_file("source.txt", "new");
  write_file("made/dest.txt", "old");
  EXPECT_EQ(error_of(project_rooted_rename_new(root(), "source.txt", "made/dest.txt")),
            "project_rooted_rename_new_failed:" + system_text(errors::exists));
  EXPECT_EQ(read_file("source.txt"), "new");
  EXPECT_EQ(read_file("made/dest.txt"), "old");

  fs::create_symlink("nowhere", at("dangling"));
  EXPECT_EQ(error_of(project_rooted_rename_new(root(), "source.txt", "dangling")),
            "project_rooted_rename_new_failed:" + system_text(errors::exists));
  EXPECT_EQ(fs::read_symlink(at("dangling")), "nowhere");
  // A destination folder made on the way stays although the move then fails.
  platform::inject_fault(FaultPoint::rename, errors::io);
  EXPECT_EQ(error_of(project_rooted_rename_new(root(), "source.txt", "fresh/new-folder/x.txt")),
            "project_rooted_rename_new_failed:" + system_text(errors::io));
  EXPECT_TRUE(fs::is_directory(at("fresh/new-folder")));
  EXPECT_EQ(read_file("source.txt"), "new");
}

TEST_F(RenameNew, ABusySourceIsWaitedForAtMostEightAttempts) {
  write_file("busy.txt", "b");
  platform::inject_fault(FaultPoint::open, errors::busy, 3, 0, "busy.txt");
  ASSERT_TRUE(project_rooted_rename_new(root(), "busy.txt", "moved.txt"));
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::milliseconds>{40ms, 80ms, 120ms}));

  platform::clear_faults();
  platform::inject_fault(FaultPoint::open, errors::busy, 100, 0, "moved.txt");
  EXPECT_EQ(error_of(project_rooted_rename_new(root(), "moved.txt", "again.txt")),
            "project_rooted_rename_new_failed:" + system_text(errors::busy));
  EXPECT_EQ(clock_.total_slept(), 240ms + 1120ms);
  EXPECT_EQ(read_file("moved.txt"), "b");
}

TEST_F(RenameNew, FailuresCarryTheSystemClassForCallersThatRetry) {
  write_file("entry.txt", "e");
  write_file("taken.txt", "t");
  using platform::ErrorClass;
  const struct {
    const char* name;
    FaultPoint point;
    int error;  // 0: no fault armed
    std::string destination;  // "": the source is missing
    std::optional<ErrorClass> expected;
  } cases[] = {
      {"busy rename", FaultPoint::rename, errors::busy, "moved.txt", ErrorClass::transient},
      {"busy source open", FaultPoint::open, errors::busy, "moved.txt", ErrorClass::transient},
      {"taken destination", FaultPoint::rename, 0, "taken.txt", ErrorClass::exists},
      {"missing source", FaultPoint::rename, 0, "", ErrorClass::not_found},
  };
  for (const auto& c : cases) {
    platform::clear_faults();
    if (c.error != 0) platform::inject_fault(c.point, c.error, 100, 0, c.point == FaultPoint::open ? "entry.txt" : "");
    auto moved = c.destination.empty() ? project_rooted_rename_new(root(), "no-such.txt", "moved.txt")
                                       : project_rooted_rename_new(root(), "entry.txt", c.destination);
    ASSERT_FALSE(moved) << c.name;
    EXPECT_EQ(moved.error().system_class, c.expected) << c.name << ": " << moved.error().text();
    EXPECT_TRUE(moved.error().text().starts_with("project_rooted_rename_new_failed:")) << c.name;
  }
  platform::clear_faults();
  // A failure no system call gave has no class.
  auto escaping = project_rooted_rename_new(root(), "../entry.txt", "moved.txt");
  ASSERT_FALSE(escaping);
  EXPECT_EQ(escaping.error().system_class, std::nullopt);
}

TEST_F(RenameNew, AFailedFolderFlushAfterTheMoveKeepsTheNewName) {
  write_file("a/file.txt", "f");
  fs::create_directory(at("b"));
  platform::inject_fault(FaultPoint::sync, errors::io);
  EXPECT_EQ(error_of(project_rooted_rename_new(root(), "a/file.txt", "b/file.txt")),
            "project_rooted_parent_sync_failed:directory_flush_failed:" + system_text(errors::io));
  EXPECT_EQ(read_file("b/file.txt"), "f");
  EXPECT_FALSE(fs::exists(at("a/file.txt")));
}

}  // namespace
}  // namespace quillory::path_policy
