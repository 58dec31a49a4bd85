#include "director/coordinator_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "director/director_children.h"
#include "platform/clock.h"
#include "support/product_events.h"
#include "testing/coordinator_emit/coordinator_emit.h"
#include "turn_output_fixture.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace emit = quillory::testing::coordinator_emit;

class CoordinatorReportTest : public testing::TurnOutputTest {
 protected:
  fs::path support() const { return db_path_.parent_path(); }
  std::vector<nlohmann::json> events(std::string_view name) { return test_support::queued_product_events(db_path_, name); }
};

TEST_F(CoordinatorReportTest, ACrashIsRecordedOnceAndOnlyWhenTheCoordinatorDidNotReportIt) {
  struct Case {
    const char* name;
    std::uint32_t exit_code;
    std::string stderr_text;
    std::optional<std::string> reason;  // none: no event
    std::optional<std::string> crash_at;
  };
  const std::vector<Case> cases = {
      {"clean exit", 0, "TypeError: x\n", std::nullopt, std::nullopt},
      {"reported by the coordinator", 1, emit::failure("turn_setup_failed").bytes(), std::nullopt, std::nullopt},
      {"closed with its console", 0x40010004, "", std::nullopt, std::nullopt},
      {"node crash", 1, "TypeError: boom\n    at run (file:///c/localDesktopCoordinator.mjs:120:15)\n",
       "unexpected_typeerror", "120:15"},
      {"no words", 7, "", "exit_7", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = events("desktop.coordinator_failed").size();
    DirectorChild child;
    CoordinatorResponseOutcome outcome{common::fail("x"), c.stderr_text, c.exit_code};
    report_coordinator_failure(child, &outcome, "running", "op-1", db_path_);
    report_coordinator_failure(child, &outcome, "running", "op-1", db_path_);
    const auto after = events("desktop.coordinator_failed");
    if (!c.reason) {
      EXPECT_EQ(after.size(), before);
      continue;
    }
    ASSERT_EQ(after.size(), before + 1);
    const auto& properties = after.back();
    EXPECT_EQ(properties["reason"], *c.reason);
    EXPECT_EQ(properties["exitCode"], c.exit_code);
    EXPECT_EQ(properties["phase"], "running");
    EXPECT_EQ(properties["operationId"], "op-1");
    EXPECT_EQ(properties.contains("crashAt"), c.crash_at.has_value());
    if (c.crash_at) {
      EXPECT_EQ(properties["crashAt"], *c.crash_at);
    }
  }
}

TEST_F(CoordinatorReportTest, WithoutAnOutcomeOnlyARecordedEndIsReported) {
  DirectorChild child;  // no process: no recorded end
  report_coordinator_failure(child, nullptr, "request_write", "", db_path_);
  EXPECT_TRUE(events("desktop.coordinator_failed").empty());
  EXPECT_FALSE(child.failure_reported);
}

TEST(CoordinatorRawOutput, ShowsTheSizeAndABoundedExcerpt) {
  EXPECT_EQ(coordinator_raw_output_text("unterminated", "ab\n"), "local_director_unavailable:unterminated:3 bytes:ab\\n");
  const std::string text = coordinator_raw_output_text("over_line_limit", std::string(5000, 'q'));
  EXPECT_TRUE(text.starts_with("local_director_unavailable:over_line_limit:5000 bytes (truncated):"));
  EXPECT_TRUE(text.ends_with(":" + std::string(4096, 'q')));
}

TEST_F(CoordinatorReportTest, TheReportComesFromTheResultOrTheFileLeftBehind) {
  const fs::path file = support() / "report.json";
  const auto write = [&](const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; };
  const auto outcome = [](common::Result<std::string> response, std::uint32_t code) {
    return CoordinatorResponseOutcome{std::move(response), "", code};
  };
  {
    auto ok = outcome(R"({"codexErrors": {"count": 2}, "codexAttempts": [{"a": 1}, 3], "appServerStart": "x"})", 0);
    const auto report = read_coordinator_report(&ok, file);
    EXPECT_EQ(report.codex_errors, nlohmann::json({{"count", 2}}));
    ASSERT_TRUE(report.codex_attempts);
    EXPECT_EQ(report.codex_attempts->size(), 1u);
    EXPECT_TRUE(report.attempts_reported);
    EXPECT_FALSE(report.app_server_start);
    EXPECT_FALSE(report.read_error);
  }
  {
    auto none = outcome(R"({"codexAttempts": []})", 0);
    const auto report = read_coordinator_report(&none, std::nullopt);
    EXPECT_FALSE(report.codex_attempts);
    EXPECT_TRUE(report.attempts_reported);
  }
  auto failed = outcome(common::fail("local_director_response_incomplete"), 0);
  EXPECT_EQ(read_coordinator_report(&failed, std::nullopt).read_error, "coordinator_result_unreadable");
  auto prose = outcome(std::string("not json"), 0);
  EXPECT_EQ(read_coordinator_report(&prose, std::nullopt).read_error, "coordinator_result_unparseable");
  auto crashed = outcome(std::string("{}"), 1);
  EXPECT_TRUE(read_coordinator_report(&crashed, std::nullopt).empty());
  EXPECT_EQ(read_coordinator_report(&crashed, file).read_error, "coordinator_report_missing");
  write("[1,2]");
  EXPECT_TRUE(read_coordinator_report(nullptr, file).empty());
  write("{");
  EXPECT_EQ(read_coordinator_report(nullptr, file).read_error, "coordinator_report_unparseable");
  write(R"({"appServerStart": {"ms": 5}})");
  EXPECT_EQ(read_coordinator_report(&crashed, file).app_server_start, nlohmann::json({{"ms", 5}}));
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_EQ(read_coordinator_report(nullptr, file).read_error, "coordinator_report_unreadable:IsADirectory");
}

TEST_F(CoordinatorReportTest, TheSweepTakesOldFilesOfOtherTurnsAndReportsTheUnsettled) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  clock.set_wall_now(std::chrono::system_clock::now());
  const std::uint64_t now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count();
  const std::string root = support().string();
  const fs::path folder = support() / "director-turn-live-v1";
  const auto live = [&](const std::string& id, emit::Json state, std::chrono::seconds age) {
    ASSERT_TRUE(emit::write_live_state(root, id, state, true));
    fs::last_write_time(folder / (id + ".json"), fs::file_time_type::clock::now() - age);
  };
  const emit::Json silence = emit::Json::object();
  live("op-a", {{"atMs", now_ms - 90'000}, {"settled", false}, {"engine", "cursor"}, {"thread", "resumed"},
               {"silence", silence},
               {"asks", {{"shown", 1}, {"permissions", 0}, {"questions", 0}, {"permissionTools", {"a", "b c"}},
                         {"alwaysAllowed", 0}, {"mostWaiting", 0}}}},
       120s);
  live("op-b", {{"atMs", now_ms}, {"settled", true}, {"silence", silence}}, 120s);
  live("op-d", {{"atMs", now_ms}, {"silence", silence}}, 10s);
  live("op-self", {{"atMs", 1}, {"silence", silence}}, 10h);
  live("op-waiting", {{"atMs", 1}, {"silence", silence}}, 10h);
  std::ofstream(folder / "op-a.tmp") << "x";
  fs::last_write_time(folder / "op-a.tmp", fs::file_time_type::clock::now() - 120s);
  std::ofstream(folder / "op-e.json") << "not json";
  fs::last_write_time(folder / "op-e.json", fs::file_time_type::clock::now() - 120s);

  sweep_abandoned_live_turns(support(), db_path_, "op-self", [](std::string_view id) { return id == "op-waiting"; });

  const auto found = events("desktop.director_turn_abandoned");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["abandonedForMs"], 90'000);
  EXPECT_FALSE(found[0].contains("engine"));
  EXPECT_EQ(found[0]["thread"], "resumed");
  EXPECT_FALSE(found[0].contains("asks"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"op-d.json", "op-self.json", "op-waiting.json"}));
}

TEST_F(CoordinatorReportTest, TakingALiveStateKeepsOnlyKnownValuesAndPlainAsks) {
  const std::string root = support().string();
  const auto asks = [](std::vector<std::string> tools) {
    return emit::Json{{"shown", 0}, {"permissions", 2}, {"questions", 0}, {"permissionTools", tools},
                      {"alwaysAllowed", 0}, {"mostWaiting", 0}};
  };
  ASSERT_TRUE(emit::write_live_state(root, "op-1",
                                     {{"atMs", 5}, {"engine", "claude-code"}, {"thread", "forked"},
                                      {"silence", emit::Json::object()}, {"asks", asks({"Bash", "mcp/x.y"})}},
                                     true));
  auto ended = take_live_turn_state(turn_live_state_path(support(), "op-1"));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->state.engine, "claude-code");
  EXPECT_FALSE(ended->state.thread);
  ASSERT_TRUE(ended->asks);
  EXPECT_EQ((*ended->asks)["permissions"], 2);
  EXPECT_FALSE(fs::exists(turn_live_state_path(support(), "op-1")));
  ASSERT_TRUE(emit::write_live_state(root, "op-2",
                                     {{"atMs", 5}, {"silence", emit::Json::object()},
                                      {"asks", asks({"1", "2", "3", "4", "5", "6", "7", "8", "9"})}},
                                     true));
  ended = take_live_turn_state(turn_live_state_path(support(), "op-2"));
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->asks);
  EXPECT_FALSE(take_live_turn_state(turn_live_state_path(support(), "op-2")));
}

TEST_F(CoordinatorReportTest, AskingAgentIsReadOnlyWhileAnAskIsOpen) {
  const std::string root = support().string();
  ASSERT_TRUE(emit::write_live_state(
      root, "op-1", {{"atMs", 5}, {"silence", {{"askOpenForMs", 10}}}, {"askingAgent", "Builder"}}, true));
  EXPECT_EQ(read_live_turn_asking_agent(support(), "op-1"), "Builder");
  EXPECT_TRUE(fs::exists(turn_live_state_path(support(), "op-1")));
  ASSERT_TRUE(emit::write_live_state(root, "op-2", {{"atMs", 5}, {"silence", emit::Json::object()}, {"askingAgent", "B"}},
                                     true));
  EXPECT_FALSE(read_live_turn_asking_agent(support(), "op-2"));
}

TEST_F(CoordinatorReportTest, EachClaudeCodeSessionGetsItsOwnIdAndClearsTheOldExitRecord) {
  const fs::path exit_record = support() / "exit.json";
  std::ofstream(exit_record) << "{}";
  const auto first = record_claude_code_session_start(exit_record, db_path_, chat_id_);
  const auto second = record_claude_code_session_start(exit_record, db_path_, chat_id_);
  EXPECT_FALSE(fs::exists(exit_record));
  EXPECT_EQ(first.session_id.size(), 32u);
  EXPECT_NE(first.session_id, second.session_id);
  const auto found = events("desktop.claude_code_session_started");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (nlohmann::json{{"surface", "composer"}, {"sessionId", first.session_id}, {"chatId", chat_id_}}));
}

}  // namespace
}  // namespace quillory::director
