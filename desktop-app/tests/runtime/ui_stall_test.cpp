// The interface stall record: its reading rules, the written form, the log lines, the flag and
// the file's life.

#include "runtime/ui_stall.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ui_watch_markers.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::runtime {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

TEST(UiStallReading, Table) {
  struct Case {
    std::string text;
    bool reads;
  };
  const std::vector<Case> cases = {
      {R"({"sinceUnixMs":-5})", true},
      {R"({"sinceUnixMs":5,"command":null,"newerKey":[1,{"a":2}]})", true},
      {R"({"command":"x"})", false},
      {R"({"sinceUnixMs":5.5})", false},
      {R"({"sinceUnixMs":"5"})", false},
      {R"({"sinceUnixMs":5,"commandMs":"7"})", false},
      {R"({"sinceUnixMs":5,"commandMs":1,"commandMs":1})", false},
      {R"({"sinceUnixMs":5,"workMs":-1})", false},
      {R"({"sinceUnixMs":5,"work":3})", false},
      {R"({"sinceUnixMs":5} x)", false},
      {"{\"sinceUnixMs\":5}\r\n\t ", true},
      {R"([1])", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_ui_stall(c.text).has_value(), c.reads) << c.text;
  }
  auto only_since = read_ui_stall(R"({"sinceUnixMs":42,"command":null})");
  ASSERT_TRUE(only_since);
  EXPECT_EQ(*only_since, UiStall{.since_unix_ms = 42});
}

TEST(UiStallReading, WrittenFormReadsBack) {
  const UiStall stall{7, "save_scene", 12, "render", 3, "load", 40, "thread(self):blocked"};
  const std::string text = serialize_ui_stall(stall);
  EXPECT_EQ(text,
            R"({"command":"save_scene","commandMs":12,"lastWork":"load","lastWorkAgoMs":40,"sinceUnixMs":7,)"
            R"("wait":"thread(self):blocked","work":"render","workMs":3})");
  EXPECT_EQ(read_ui_stall(text).value(), stall);
  EXPECT_EQ(serialize_ui_stall(UiStall{.since_unix_ms = 1}),
            R"({"command":null,"commandMs":null,"lastWork":null,"lastWorkAgoMs":null,"sinceUnixMs":1,)"
            R"("wait":null,"work":null,"workMs":null})");
}

class UiStallRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-ui-stall-");
    ASSERT_FALSE(folder_.empty());
    common::forget_ui_thread();
  }
  void TearDown() override {
    (void)common::put_back_ui_section(std::nullopt);
    common::forget_ui_thread();
    test_support::remove_temp_folder(folder_);
  }
  std::string record(const UiStallReport& report, const UiStallEvent* event, const fs::path& folder) {
    ::testing::internal::CaptureStderr();
    record_ui_stall(folder, event, report);
    return ::testing::internal::GetCapturedStderr();
  }
  fs::path folder_;
};

TEST_F(UiStallRecordTest, StallWithoutCommandWritesNullsAndAnsweringRemovesFileAndFlag) {
  const UiStallEvent event(folder_ / "quillory-test-ui-stalled");
  const std::string log = record(UiStalled{std::nullopt, milliseconds{0}, milliseconds{15'000}}, &event, folder_);
  EXPECT_EQ(log,
            "ui_thread_stalled:quiet_ms=15000:command=none:command_ms=-:work=none:work_ms=-:last_work=none:"
            "last_work_ago_ms=-:wait=unread\n");
  EXPECT_TRUE(event.is_set());
  auto stall = read_ui_stall(test_support::read_text(folder_ / kUiStallFileName));
  ASSERT_TRUE(stall);
  EXPECT_EQ(stall->command, std::nullopt);
  EXPECT_EQ(stall->command_ms, std::nullopt);
  EXPECT_EQ(stall->wait, std::nullopt);

  EXPECT_EQ(record(UiAnswering{milliseconds{16'500}}, &event, folder_), "ui_thread_answering:stalled_ms=16500\n");
  EXPECT_FALSE(fs::exists(folder_ / kUiStallFileName));
  EXPECT_FALSE(event.is_set());
}

TEST_F(UiStallRecordTest, CommandMarkersAndTheInterfaceThreadsWait) {
  common::mark_ui_thread();
  const common::UiSectionEntry load = common::enter_ui_watch_section("load");
  ASSERT_TRUE(load.watched);
  (void)common::put_back_ui_section(load.previous);
  common::note_finished_ui_section({"load", std::chrono::steady_clock::now()});
  (void)common::enter_ui_watch_section("render");
  const std::string log = record(UiStalled{"save_scene", milliseconds{1200}, milliseconds{15'000}}, nullptr, folder_);
  EXPECT_NE(log.find(":command=save_scene:command_ms=1200:work=render:work_ms="), std::string::npos) << log;
  EXPECT_NE(log.find(":last_work=load:last_work_ago_ms="), std::string::npos) << log;
  // The registered thread is this one, running while it records.
  EXPECT_NE(log.find(":wait=thread(self):running\n"), std::string::npos) << log;
  auto stall = read_ui_stall(test_support::read_text(folder_ / kUiStallFileName));
  ASSERT_TRUE(stall);
  EXPECT_EQ(stall->command, "save_scene");
  EXPECT_EQ(stall->command_ms, 1200U);
  EXPECT_EQ(stall->work, "render");
  EXPECT_EQ(stall->last_work, "load");
  EXPECT_EQ(stall->wait, "thread(self):running");
}

TEST_F(UiStallRecordTest, UnwritableFolderStillLogsTheStall) {
  const std::string log = record(UiStalled{std::nullopt, milliseconds{0}, milliseconds{20}}, nullptr, folder_ / "missing");
  EXPECT_TRUE(log.starts_with("ui_thread_stalled:quiet_ms=20:")) << log;
  EXPECT_NE(log.find("\nui_thread_stall_unrecorded:"), std::string::npos) << log;
}

// The flag holds its writer's pid and start time and counts only while that process runs.
TEST_F(UiStallRecordTest, TheFlagCountsOnlyWhileItsWriterRuns) {
  const UiStallEvent event(folder_ / "quillory-test-ui-stalled");
  EXPECT_FALSE(event.is_set());
  event.set();
  EXPECT_TRUE(event.is_set());
  const std::string written = test_support::read_text(event.path());
  EXPECT_TRUE(written.starts_with(std::to_string(::getpid()) + " ")) << written;

  const auto write = [&](const std::string& text) {
    std::ofstream(event.path(), std::ios::binary | std::ios::trunc) << text;
    return event.is_set();
  };
  const std::string own_start = written.substr(written.find(' ') + 1);
  EXPECT_TRUE(write(std::to_string(::getpid()) + " " + own_start));
  // Another start time under the same pid: a pid used again.
  EXPECT_FALSE(write(std::to_string(::getpid()) + " 1\n"));
  // A process that is gone.
  EXPECT_FALSE(write("2147483600 " + own_start));
  for (const std::string& bad : {std::string(""), std::string("x 1\n"), std::to_string(::getpid()) + own_start,
                                std::to_string(::getpid()) + " " + own_start + "\n"}) {
    EXPECT_FALSE(write(bad)) << bad;
  }
  event.reset();
  EXPECT_FALSE(event.is_set());
  EXPECT_FALSE(fs::exists(event.path()));
}

TEST(ProcessImageFileName, NamesARunningProcessAndNothingForAnEndedOne) {
  auto own = process_image_file_name(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, "quillory_runtime_tests");
  EXPECT_EQ(process_image_file_name(0x7ffffff0U), std::nullopt);
}

}  // namespace
}  // namespace quillory::runtime
