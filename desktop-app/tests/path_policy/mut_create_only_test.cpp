#include "path_policy/create_only.h"

#include <deque>

#include "primitives_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace primitives_testing;
using platform::FaultPoint;
namespace errors = platform::errors;

// A stop check that counts its calls and stops (with "stopped_by_test") at call `stop_at`.
struct CountingStop {
  int calls = 0;
  int stop_at = 0;  // 0: never
  StopCheck check() {
    return [this]() -> common::Result<void> {
      ++calls;
      if (calls == stop_at) return common::fail("stopped_by_test");
      return common::ok();
    };
  }
};

// A source answering scripted reads in turn: a byte count, an interruption or an error.
struct ScriptedSource {
  struct Step {
    std::size_t bytes = 0;
    bool interrupted = false;
    std::string error;
  };
  std::deque<Step> steps;
  int reads = 0;
  SourceReader reader() {
    return [this](std::span<std::uint8_t> into) -> std::expected<std::size_t, SourceReadError> {
      ++reads;
      if (steps.empty()) return 0;
      Step step = steps.front();
      steps.pop_front();
      if (step.interrupted) return std::unexpected(SourceReadError{SourceReadErrorKind::interrupted, "again"});
      if (!step.error.empty()) return std::unexpected(SourceReadError{SourceReadErrorKind::other, step.error});
      std::fill_n(into.begin(), std::min(step.bytes, into.size()), std::uint8_t{'s'});
      return step.bytes;
    };
  }
};

class CreateOnly : public PrimitivesFolder {};

TEST_F(CreateOnly, WritesTheContentAndAsksTheStopCheckBeforeEveryChunkAndTheFlush) {
  struct Case {
    std::size_t size;
    int stop_calls;
  };
  // The check runs first, before each chunk (the empty end chunk included) and before the flush.
  for (const Case& c : {Case{0, 3}, Case{131072, 4}, Case{131073, 5}, Case{3 * 131072 + 7, 7}}) {
    const std::string name = "out/size-" + std::to_string(c.size) + ".bin";
    const std::string content(c.size, 'w');
    CountingStop stop;
    auto written = project_rooted_write_new_supervised(root(), name, bytes_of(content), stop.check());
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(stop.calls, c.stop_calls) << c.size;
    EXPECT_EQ(read_file(name), content);
    EXPECT_EQ(mode_of(at(name)), 0600u);
  }
  EXPECT_EQ(mode_of(at("out")), 0700u);
}

TEST_F(CreateOnly, RefusesAnyExistingNameAndLeavesItAlone) {
  write_file("taken.cfg", "old");
  fs::create_symlink("target-that-does-not-exist", at("dangling"));
  fs::create_symlink("taken.cfg", at("link"));
  fs::create_directory(at("folder"));
  const std::string exists = "project_rooted_write_new_open_failed:" + system_text(errors::exists);
  for (std::string_view name : {"taken.cfg", "dangling", "link", "folder"}) {
    CountingStop stop;
    EXPECT_EQ(error_of(project_rooted_write_new_supervised(root(), name, bytes_of("new"), stop.check())), exists)
        << name;
  }
  EXPECT_EQ(read_file("taken.cfg"), "old");
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("target-that-does-not-exist"))));
  EXPECT_EQ(fs::read_symlink(at("dangling")), "target-that-does-not-exist");
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"dangling", "folder", "link", "taken.cfg"}));
}

TEST_F(CreateOnly, RefusesBadNamesBeforeCreatingAnything) {
  CountingStop stop;
  EXPECT_EQ(error_of(project_rooted_write_new_supervised(root(), "", bytes_of("x"), stop.check())),
            "project_path_empty");
  EXPECT_EQ(error_of(project_rooted_write_new_supervised(root(), "aux.cfg", bytes_of("x"), stop.check())),
            "project_path_windows_component_invalid");
  EXPECT_EQ(error_of(project_rooted_write_new_supervised(root(), std::string(32768, 'n'), bytes_of("x"),
                                                         stop.check())),
            "project_rooted_lock_name_too_long");
  EXPECT_TRUE(names_in("").empty());
}

TEST_F(CreateOnly, AStopEndsTheWriteWithItsOwnErrorAndRemovesThePartialFile) {
  const std::string content(3 * 131072, 'p');
  // Call 1 is before anything is touched; call 3 comes after one chunk was written; call 6 is
  // the one before the flush, after all three chunks.
  for (int stop_at : {1, 3, 6}) {
    CountingStop stop{.calls = 0, .stop_at = stop_at};
    EXPECT_EQ(error_of(project_rooted_write_new_supervised(root(), "made/on/demand/file.bin", bytes_of(content),
                                                           stop.check())),
              "stopped_by_test");
    EXPECT_EQ(stop.calls, stop_at);
    EXPECT_FALSE(fs::exists(at("made/on/demand/file.bin"))) << stop_at;
  }
  // Folders made on the way stay; only the file goes.
  EXPECT_TRUE(names_in("made/on/demand").empty());
}

TEST_F(CreateOnly, ASourceIsReadInChunksInterruptionsAreRetriedAndFailuresRemoveTheFile) {
  ScriptedSource source;
  source.steps = {{.bytes = 131072}, {.interrupted = true}, {.bytes = 5}};
  CountingStop stop;
  ASSERT_TRUE(project_rooted_write_new_from_source_supervised(root(), "copied.bin", source.reader(), stop.check()));
  EXPECT_EQ(read_file("copied.bin"), std::string(131077, 's'));
  EXPECT_EQ(source.reads, 4);
  EXPECT_EQ(stop.calls, 6);  // first, before each of the four reads, before the flush

  ScriptedSource failing;
  failing.steps = {{.bytes = 4096}, {.error = "artifact range unreadable"}};
  EXPECT_EQ(error_of(project_rooted_write_new_from_source_supervised(root(), "broken.bin", failing.reader(),
                                                                     CountingStop().check())),
            "project_rooted_write_new_source_failed:artifact range unreadable");

  ScriptedSource overlong;
  overlong.steps = {{.bytes = 131073}};
  EXPECT_EQ(error_of(project_rooted_write_new_from_source_supervised(root(), "overlong.bin", overlong.reader(),
                                                                     CountingStop().check()))
                .rfind("project_rooted_write_new_source_failed:", 0),
            0u);
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"copied.bin"}));
}

TEST_F(CreateOnly, SystemFailuresAfterTheCreateRemoveTheFile) {
  struct Case {
    FaultPoint point;
    int error;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {FaultPoint::write, errors::no_space, "project_rooted_write_new_failed:" + system_text(errors::no_space)},
      {FaultPoint::sync, errors::io, "project_rooted_write_new_sync_failed:" + system_text(errors::io)},
  };
  for (const auto& c : cases) {
    platform::ScopedFaults faults;
    platform::inject_fault(c.point, c.error);
    EXPECT_EQ(error_of(project_rooted_write_new_supervised(root(), "new.bin", bytes_of("abc"), StopCheck())),
              c.expected);
    EXPECT_FALSE(fs::exists(at("new.bin")));
  }
}

TEST_F(CreateOnly, AFailedCleanUpIsAppendedToTheCause) {
  platform::inject_fault(FaultPoint::write, errors::no_space);
  platform::inject_fault(FaultPoint::remove, errors::busy, 1, 0, "kept.bin");
  EXPECT_EQ(error_of(project_rooted_write_new_supervised(root(), "kept.bin", bytes_of("abc"), StopCheck())),
            "project_rooted_write_new_failed:" + system_text(errors::no_space) +
                ":partial_cleanup=" + system_text(errors::busy) + ":parent_sync=ok");
  EXPECT_TRUE(fs::exists(at("kept.bin")));
}

TEST_F(CreateOnly, AFailedFolderFlushKeepsTheCompleteFile) {
  // The first flush is the file's own; the second is its folder's.
  platform::inject_fault(FaultPoint::sync, errors::io, 1, 1);
  EXPECT_EQ(error_of(project_rooted_write_new_supervised(root(), "done.bin", bytes_of("complete"), StopCheck())),
            "project_rooted_parent_sync_failed:directory_flush_failed:" + system_text(errors::io));
  EXPECT_EQ(read_file("done.bin"), "complete");
}

}  // namespace
}  // namespace quillory::path_policy
