// A turn's timing figures on the fake clock, the agent exit record at its size limit, and the
// Codex attempts written into the turn's diagnostics report.

#include <gtest/gtest.h>

#include <limits>

#include "director/turn_timing_figures.h"
#include "director_fixture.h"
#include "platform/clock.h"
#include "platform/fault_seam.h"

namespace quillory::director {
namespace {

using testing::DirectorFolder;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

TEST(TurnTimingFiguresTest, FiguresCountFromTheStart) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  const auto start = clock.now();
  TurnTiming timing{start, start + milliseconds(1500), std::nullopt, {{"X", start + milliseconds(2000)}}};
  clock.advance(milliseconds(3000));
  EXPECT_EQ(turn_timing_figures(timing).dump(), R"({"XMs":2000,"elapsedMs":3000,"firstTextMs":1500})");

  // A point before the start counts as 0; sub-millisecond parts are dropped.
  TurnTiming early{start + milliseconds(5000), std::nullopt, start + std::chrono::microseconds(5999500),
                   {{"spawn", start}}};
  EXPECT_EQ(turn_timing_figures(early).dump(), R"({"elapsedMs":0,"firstActionMs":999,"spawnMs":0})");
}

class AgentExitRecordTest : public DirectorFolder {
 protected:
  fs::path record() const { return base() / "exit.json"; }
};

TEST_F(AgentExitRecordTest, ReadsTheCodeWithinTheLimitAndAlwaysDeletes) {
  // `{"code":7` + padding + `}` makes a record of exactly `size` bytes.
  auto padded = [](std::size_t size) { return R"({"code":7)" + std::string(size - 10, ' ') + "}"; };
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::int64_t> code;
  };
  const std::vector<Case> cases = {
      {"negative code", R"({"code":-1073741510})", -1073741510},
      {"1,024 bytes", padded(1024), 7},
      {"1,025 bytes", padded(1025), std::nullopt},
      // Cut at the limit this one would still read as a whole record.
      {"1,025 bytes, trailing space", R"({"code":7})" + std::string(1015, ' '), std::nullopt},
      {"fraction", R"({"code":1.5})", std::nullopt},
      {"string", R"({"code":"1"})", std::nullopt},
      {"too large", R"({"code":9223372036854775808})", std::nullopt},
      {"smallest", R"({"code":-9223372036854775808})", std::numeric_limits<std::int64_t>::min()},
      {"array", "[1]", std::nullopt},
      {"no code", R"({"exit":1})", std::nullopt},
      {"invalid utf-8", "{\"code\":1,\"x\":\"\xFF\"}", std::nullopt},
  };
  ASSERT_EQ(padded(1024).size(), 1024u);
  for (const auto& c : cases) {
    write_file(record(), c.text);
    EXPECT_EQ(read_agent_exit_record(record()), c.code) << c.name;
    EXPECT_FALSE(fs::exists(record())) << c.name;
  }
  EXPECT_EQ(read_agent_exit_record(record()), std::nullopt);  // no record at all
}

class CodexAttemptsTest : public DirectorFolder {
 protected:
  void SetUp() override {
    DirectorFolder::SetUp();
    fs::create_directory(folder());
  }
  fs::path folder() const { return base() / "director-turn-diagnostics-v1"; }
  fs::path report() const { return folder() / "report.json"; }
  std::size_t files_in_folder() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()));
  }
};

TEST_F(CodexAttemptsTest, AttemptsAndReasonReplaceTheirMembers) {
  write_file(report(), R"({"codexAttempts":[{"old":true}],"b":1})");
  attach_codex_attempts_to_report(report(), {nlohmann::json::array({{{"n", 1}}}), "log_missing"});
  EXPECT_EQ(read_file(report()),
            "{\n  \"b\": 1,\n  \"codexAttempts\": [\n    {\n      \"n\": 1\n    }\n  ],\n"
            "  \"codexAttemptsUnavailable\": \"log_missing\"\n}\n");
  EXPECT_EQ(files_in_folder(), 1u);
}

TEST_F(CodexAttemptsTest, ReportsThatAreNotObjectsOrFactsThatAreEmptyLeaveTheFile) {
  write_file(report(), "[1,2]");
  attach_codex_attempts_to_report(report(), {nlohmann::json::array(), std::nullopt});
  EXPECT_EQ(read_file(report()), "[1,2]");

  write_file(report(), R"({"a":1})");
  attach_codex_attempts_to_report(report(), {});
  EXPECT_EQ(read_file(report()), R"({"a":1})");

  attach_codex_attempts_to_report(folder() / "missing.json", {std::nullopt, "x"});
  EXPECT_FALSE(fs::exists(folder() / "missing.json"));
}

TEST_F(CodexAttemptsTest, FailedWriteKeepsTheReportAndLogs) {
  write_file(report(), R"({"a":1})");
  platform::ScopedFaults faults;
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::io);
  ::testing::internal::CaptureStderr();
  attach_codex_attempts_to_report(report(), {std::nullopt, "x"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(report()), R"({"a":1})");
  EXPECT_EQ(files_in_folder(), 1u);  // the temporary file went again
  EXPECT_TRUE(log.starts_with("director_turn_report_codex_attempts_not_attached:")) << log;
  EXPECT_TRUE(log.ends_with("(os error 5)\n")) << log;
}

}  // namespace
}  // namespace quillory::director
