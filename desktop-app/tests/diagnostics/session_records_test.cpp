// The running-session record: its form, the heartbeat's beats, what the next start finds, and
// the end of the session. The session lock and its "ended" mark are process-wide, so the end
// is tested last, in one test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "diagnostics/session_records.h"
#include "platform/local_socket.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::diagnostics {
namespace {

namespace fs = std::filesystem;

using test_support::read_text;

class SessionRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support_ = test_support::make_temp_folder("quillory-session-");
    ASSERT_FALSE(support_.empty());
  }
  void TearDown() override { test_support::remove_temp_folder(support_); }

  void write_record(const RunningRecord& record) {
    std::ofstream(support_ / kSessionRunningFileName) << serialize_session_running(record);
  }

  fs::path support_;
};

TEST(SessionRecordForm, KeysInOrderAndUnknownValuesAsNull) {
  EXPECT_EQ(serialize_session_running({"3.7.8", 10, 20, 42u, 900u}),
            R"({"version":"3.7.8","startedAtUnixMs":10,"aliveAtUnixMs":20,"pid":42,"processStarted":900})");
  EXPECT_EQ(serialize_session_running({"3.7.8", 10, 20, std::nullopt, std::nullopt}),
            R"({"version":"3.7.8","startedAtUnixMs":10,"aliveAtUnixMs":20,"pid":null,"processStarted":null})");
  RunningRecord record{"3.7.8", 1, 2, 3u, 4u};
  EXPECT_EQ(parse_session_running(serialize_session_running(record)), record);
  EXPECT_EQ(parse_session_running("[]"), std::nullopt);
  EXPECT_EQ(parse_session_running(R"({"aliveAtUnixMs":5,"pid":-1})")->pid, std::nullopt);
}

TEST_F(SessionRecordsTest, PreviousSessionIsWhatAnotherProcessLeft) {
  EXPECT_EQ(read_previous_session(support_), std::nullopt);
  const auto own = static_cast<std::uint32_t>(platform::current_process_id());
  write_record({"3.7.8", 1, 2, own, std::nullopt});
  EXPECT_EQ(read_previous_session(support_), std::nullopt) << "this process's own record is nothing to tell";
  write_record({"3.7.7", 1, 2, own + 1, 7u});
  auto previous = read_previous_session(support_);
  ASSERT_TRUE(previous.has_value());
  ASSERT_TRUE(previous->running.has_value());
  EXPECT_EQ(previous->running->version, "3.7.7");
  EXPECT_FALSE(previous->last_panic.has_value());
}

TEST_F(SessionRecordsTest, PanicRecordAloneIsWorthTelling) {
  std::ofstream(support_ / kLastPanicFileName) << R"({"message":"boom"})";
  auto previous = read_previous_session(support_);
  ASSERT_TRUE(previous.has_value());
  EXPECT_FALSE(previous->running.has_value());
  EXPECT_EQ(previous->last_panic->value("message", ""), "boom");
}

TEST_F(SessionRecordsTest, HeartbeatRenewsItsOwnRecordStopsForAnotherAndEndsWithTheSession) {
  const auto own_pid = static_cast<std::uint32_t>(platform::current_process_id());
  const RunningRecord own{"3.7.8", 100, 100, own_pid, 5u};
  // A missing or unreadable file is written again.
  EXPECT_EQ(beat_session_record(support_, own, 160'100), HeartbeatBeat::written);
  EXPECT_EQ(parse_session_running(read_text(support_ / kSessionRunningFileName))->alive_at_unix_ms, 160'100);
  std::ofstream(support_ / kSessionRunningFileName) << "{torn";
  EXPECT_EQ(beat_session_record(support_, own, 220'100), HeartbeatBeat::written);
  EXPECT_EQ(parse_session_running(read_text(support_ / kSessionRunningFileName))->alive_at_unix_ms, 220'100);
  // Another copy of the program took the record over.
  write_record({"3.7.8", 1, 1, own_pid + 1, 9u});
  EXPECT_EQ(beat_session_record(support_, own, 280'100), HeartbeatBeat::taken_over);
  EXPECT_EQ(parse_session_running(read_text(support_ / kSessionRunningFileName))->pid, own_pid + 1);

  // The session's end removes only its own record, and no beat follows it.
  ASSERT_TRUE(mark_session_running(support_, "3.7.8", 500, own_pid, 5u).has_value());
  EXPECT_EQ(parse_session_running(read_text(support_ / kSessionRunningFileName))->started_at_unix_ms, 500);
  std::ofstream(support_ / kSessionEndedBySetupFileName) << "{}";
  end_app_session_record();
  EXPECT_FALSE(fs::exists(support_ / kSessionRunningFileName));
  EXPECT_FALSE(fs::exists(support_ / kSessionEndedBySetupFileName));
  EXPECT_EQ(beat_session_record(support_, own, 600'000), HeartbeatBeat::session_ended);
  EXPECT_FALSE(fs::exists(support_ / kSessionRunningFileName));
}

}  // namespace
}  // namespace quillory::diagnostics
