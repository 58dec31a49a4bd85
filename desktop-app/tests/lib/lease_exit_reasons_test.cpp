#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "diagnostics/crash_records.h"
#include "diagnostics/fault_records.h"
#include "diagnostics/session_records.h"
#include "lib/session_exit_reasons.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "support/child_process.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The crash-record folder is process-wide and the first folder set wins, so every case writes
// its records into whichever folder won.
class ExitReasons : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    own_folder_ = test_support::make_temp_folder("quillory-exit-reasons-");
    diagnostics::set_crash_record_folder(own_folder_);
  }
  static void TearDownTestSuite() { test_support::remove_temp_folder(own_folder_); }

  void SetUp() override {
    folder_ = *diagnostics::crash_record_folder();
    fs::create_directories(folder_);
    clear();
  }
  void TearDown() override { clear(); }

  void clear() {
    fs::remove(folder_ / diagnostics::kLastCrashFileName);
    fs::remove(folder_ / diagnostics::kLastUiStallFileName);
  }
  void write(std::string_view name, const json& record) {
    std::ofstream(folder_ / std::string(name)) << record.dump();
  }

  static std::int64_t now_ms() { return diagnostics::now_unix_ms(); }

  // A process that existed and has ended: its id, and its start identity while it lived.
  static diagnostics::RunningRecord ended_process_record(std::int64_t alive_at) {
    auto child = test_support::ChildProcess::spawn("/bin/sleep", {"30"}, {});
    const auto pid = static_cast<std::uint32_t>(child.pid());
    auto started = platform::process_start_ticks(child.pid());
    child.kill_hard();
    child.wait();
    return diagnostics::RunningRecord{"3.7.8", alive_at - 600'000, alive_at, pid, started.value_or(1)};
  }

  static inline fs::path own_folder_;
  fs::path folder_;
};

TEST_F(ExitReasons, PreviousProcessStillRunningIsQuitUnfinished) {
  // The test's parent process stays alive for the whole test.
  const std::uint32_t parent = platform::parent_process_id();
  auto started = platform::process_start_ticks(static_cast<std::int32_t>(parent));
  ASSERT_TRUE(started);
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  diagnostics::RunningRecord record{"3.7.8", 0, diagnostics::now_unix_ms(), parent, *started};
  json props = json::object();
  EXPECT_TRUE(explain_previous_exit(props, record));
  EXPECT_EQ(props, (json{{"reason", "quit_unfinished"}, {"waitedSeconds", 60}}));
  EXPECT_GE(clock.total_slept(), std::chrono::seconds(60));
}

TEST_F(ExitReasons, TableOfPreviousSessions) {
  const std::int64_t alive = now_ms() - 1'000;
  const json crash = {{"atUnixMs", alive - 500}, {"code", "0xC0000005"}, {"module", "libquillory.so"},
                      {"offset", "0x1A2B"}};
  const std::uint32_t parent = platform::parent_process_id();
  struct Case {
    const char* name;
    diagnostics::RunningRecord record;
    json crash_record;  // null: none written
    json stall_record;
    json expected;
  } cases[] = {
      {"killed: process gone, nothing recorded", ended_process_record(alive), nullptr, nullptr,
       {{"windowsRecord", "none"}}},
      {"crashed", ended_process_record(alive), crash, nullptr,
       {{"reason", "crashed"},
        {"windowsRecord", "application_error"},
        {"exceptionCode", "0xC0000005"},
        {"exceptionModule", "libquillory.so"},
        {"exceptionOffset", "0x1A2B"}}},
      {"crash without pid is searched by time alone", {"3.7.8", alive - 60'000, alive, std::nullopt, std::nullopt},
       crash, nullptr,
       {{"reason", "crashed"},
        {"windowsRecord", "application_error"},
        {"exceptionCode", "0xC0000005"},
        {"exceptionModule", "libquillory.so"},
        {"exceptionOffset", "0x1A2B"}}},
      {"module with a space is left out", ended_process_record(alive),
       json{{"atUnixMs", alive}, {"code", "0xC0000005"}, {"module", "bad module"}, {"offset", "0x10"}}, nullptr,
       {{"reason", "crashed"},
        {"windowsRecord", "application_error"},
        {"exceptionCode", "0xC0000005"},
        {"exceptionOffset", "0x10"}}},
      {"module of 65 characters is left out", ended_process_record(alive),
       json{{"atUnixMs", alive}, {"code", "0xC0000005"}, {"module", std::string(65, 'm')}}, nullptr,
       {{"reason", "crashed"}, {"windowsRecord", "application_error"}, {"exceptionCode", "0xC0000005"}}},
      {"crash long before the last sign of life", ended_process_record(alive),
       json{{"atUnixMs", alive - 3'600'000}, {"code", "0xC0000005"}}, nullptr, {{"windowsRecord", "none"}}},
      {"interface stalled", ended_process_record(alive), nullptr, json{{"sinceUnixMs", alive - 30'000}},
       {{"reason", "not_responding"}, {"windowsRecord", "application_hang"}}},
      {"process id now used by another process",
       {"3.7.8", alive - 60'000, alive, parent,
        platform::process_start_ticks(static_cast<std::int32_t>(parent)).value_or(0) + 1},
       nullptr, nullptr, {{"windowsRecord", "none"}}},
  };
  for (const auto& c : cases) {
    clear();
    if (!c.crash_record.is_null()) write(diagnostics::kLastCrashFileName, c.crash_record);
    if (!c.stall_record.is_null()) write(diagnostics::kLastUiStallFileName, c.stall_record);
    json props = json::object();
    EXPECT_TRUE(explain_previous_exit(props, c.record)) << c.name;
    EXPECT_EQ(props, c.expected) << c.name;
  }
}

TEST_F(ExitReasons, PreviousProcessThatEndsWhileWatchedWidensTheSearch) {
  // Last seen alive long ago; the crash record is recent. Only a previous process seen ending
  // now moves the end of the search to now + 5 minutes.
  const std::int64_t alive = now_ms() - 1'000'000;
  write(diagnostics::kLastCrashFileName, json{{"atUnixMs", now_ms() - 1'000}, {"code", "0x0000000B"}});
  auto child = test_support::ChildProcess::spawn("/bin/sleep", {"0.3"}, {});
  auto started = platform::process_start_ticks(child.pid());
  ASSERT_TRUE(started);
  diagnostics::RunningRecord record{"3.7.8", alive - 60'000, alive, static_cast<std::uint32_t>(child.pid()), *started};
  json props = json::object();
  EXPECT_TRUE(explain_previous_exit(props, record));
  EXPECT_EQ(props, (json{{"reason", "crashed"}, {"windowsRecord", "application_error"}, {"exceptionCode", "0x0000000B"}}));
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(ExitReasons, SystemStartedAfterTheLastSignOfLifeIsAShutdown) {
  auto uptime = platform::system_uptime_ms();
  ASSERT_TRUE(uptime);
  const std::int64_t booted_at = now_ms() - *uptime;
  diagnostics::RunningRecord record{"3.7.8", booted_at - 600'000, booted_at - 10'000, std::nullopt, std::nullopt};
  json props = json::object();
  EXPECT_TRUE(explain_previous_exit(props, record));
  EXPECT_EQ(props, (json{{"reason", "windows_shut_down"}, {"windowsRecord", "shutdown"}}));
}

TEST_F(ExitReasons, PropertiesThatAreNoObjectStayUntouched) {
  json props = json::array();
  EXPECT_TRUE(explain_previous_exit(props, {"3.7.8", 0, now_ms(), std::nullopt, std::nullopt}));
  EXPECT_EQ(props, json::array());
  insert_text_if_object(props, "reason", "x");
  EXPECT_EQ(props, json::array());
  json object = {{"reason", "process_ended"}};
  insert_borrowed_text_if_object(object, "reason", "crashed");
  EXPECT_EQ(object, (json{{"reason", "crashed"}}));
}

TEST_F(ExitReasons, UnreadableRecordFolderIsUnread) {
  const auto events = diagnostics::query_fault_records_in(folder_ / "missing", 0, now_ms());
  EXPECT_EQ(events.kind, diagnostics::FaultEvents::Kind::unread);
}

}  // namespace
}  // namespace quillory::lib
