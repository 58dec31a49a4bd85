// The summaries of a finished turn: standing step-down, the blocking finding, failed step
// groups, changed files per agent, usage and timing properties.

#include "director/outcome_summaries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <utility>
#include <vector>
#include <map>
#include <tuple>

#include "director/director_fixture.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
using turn_records::CoordinatorToolCall;
using turn_records::ToolCallStatus;

CoordinatorToolCall failed(std::string tool, std::optional<std::string> code = std::nullopt,
                           std::optional<std::string> reason = std::nullopt,
                           std::optional<std::int64_t> exit_code = std::nullopt) {
  CoordinatorToolCall step;
  step.call_id = "call-" + tool;
  step.tool = std::move(tool);
  step.status = ToolCallStatus::failed;
  step.code = std::move(code);
  step.reason = std::move(reason);
  step.exit_code = exit_code;
  return step;
}

TEST(OutcomeSummaries, StandingStepsDown) {
  struct Case {
    std::string before, after;
    std::optional<std::string> moved;
  };
  const Case cases[] = {
      {"stage", "native", "stage_to_native"},
      {"stage", "inspect", "stage_to_inspect"},
      {"native", "inspect", "native_to_inspect"},
      {"native", "stage", std::nullopt},
      {"stage", "stage", std::nullopt},
      {"stage", "NATIVE", "stage_to_unknown"},
      {"stage", "gone_away", "stage_to_gone_away"},
      {"inspect", "", "inspect_to_unknown"},
      {"other", "inspect", std::nullopt},
      {"Stage", "native", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(project_standing_step_down(c.before, c.after), c.moved) << c.before << c.after;
  EXPECT_EQ(standing_word(std::string(32, 'a')), std::string(32, 'a'));
  EXPECT_EQ(standing_word(std::string(33, 'a')), "unknown");
}

TEST(OutcomeSummaries, FirstBlockingFinding) {
  using native::CompatibilityFinding;
  const auto scan = [](std::string capability, std::vector<std::pair<std::string, std::string>> findings) {
    native::ProjectCompatibilityScan made;
    made.report.capability = std::move(capability);
    for (auto& [id, severity] : findings) made.report.findings.push_back(CompatibilityFinding{.id = id, .severity = severity});
    return made;
  };
  EXPECT_EQ(first_blocking_finding(scan("native", {{"a", "advisory"}})), "stage.metadata_absent");
  EXPECT_EQ(first_blocking_finding(scan("stage", {{"a", "advisory"}})), std::nullopt);
  EXPECT_EQ(first_blocking_finding(scan("stage", {{"a", "supported"}, {"b", "inspect_only"}, {"c", "blocking"}})), "b");
  EXPECT_EQ(first_blocking_finding(scan("inspect", {{"d", "blocking"}})), "d");
  EXPECT_EQ(first_blocking_finding(scan("inspect", {{"e", "severe"}})), std::nullopt);
}

TEST(OutcomeSummaries, FailedStepsGroupTopTenWithTies) {
  std::vector<CoordinatorToolCall> steps;
  // Twelve groups: tool t00 failing 12 times down to t11 failing once, with ties at 5.
  const int counts[] = {12, 11, 10, 9, 8, 7, 6, 5, 5, 5, 2, 1};
  for (int group = 11; group >= 0; --group) {
    for (int i = 0; i < counts[group]; ++i) steps.push_back(failed("t" + std::string(group < 10 ? "0" : "") + std::to_string(group)));
  }
  steps.push_back(failed("t00", "file_change_declined"));
  CoordinatorToolCall done = failed("t00");
  done.status = ToolCallStatus::done;
  steps.push_back(done);

  const auto groups = failed_step_groups(steps);
  ASSERT_EQ(groups.size(), kFailedStepGroupLimit);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i].tool, "t0" + std::to_string(i));
    EXPECT_EQ(groups[i].count, static_cast<std::uint64_t>(counts[i]));
  }
}

TEST(OutcomeSummaries, FailedStepGroupsByAllFiveValues) {
  auto with_argument = failed("run", "c1", "r1");
  with_argument.argument = "main.gd";
  auto with_kind = with_argument;
  with_kind.file_kind = "script";
  const std::vector<CoordinatorToolCall> steps{
      failed("run", std::nullopt, std::nullopt, -3), failed("run", std::nullopt, std::nullopt, 2),
      failed("run", std::nullopt, "crashed", 2),    failed("run", "c1", "r1"),
      with_argument,                                 with_kind,
      failed("run", std::nullopt, std::nullopt, -3), failed("run", std::nullopt, std::nullopt,
                                                            std::numeric_limits<std::int64_t>::min()),
      failed("run"),
  };
  const auto groups = failed_step_groups(steps);
  std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::uint64_t>> seen;
  for (const auto& g : groups) seen.emplace_back(g.code, g.reason, g.count);
  using Row = std::tuple<std::optional<std::string>, std::optional<std::string>, std::uint64_t>;
  const std::vector<Row> expected{
      Row{std::nullopt, "exit_neg3", 2},
      Row{std::nullopt, std::nullopt, 1},
      Row{std::nullopt, "crashed", 1},
      Row{std::nullopt, "exit_2", 1},
      Row{std::nullopt, "exit_neg9223372036854775808", 1},
      Row{"c1", "r1", 1},
      Row{"c1", "r1", 1},
      Row{"c1", "r1", 1},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(groups[5].argument, std::nullopt);
  EXPECT_EQ(groups[6].argument, "main.gd");
  EXPECT_EQ(groups[6].file_kind, std::nullopt);
  EXPECT_EQ(groups[7].file_kind, "script");
}

TEST(OutcomeSummaries, FailedStepItemsComeFromTheEngineAgent) {
  ::testing::internal::CaptureStderr();
  CoordinatorToolCall ok = failed("run");
  ok.status = ToolCallStatus::done;
  EXPECT_TRUE(failed_step_items({failed("run"), ok}).empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed_step_item_not_built\n");
}

TEST(OutcomeSummaries, ChangedFilesByAgent) {
  CoordinatorToolCall artist;
  artist.call_id = "agent-1";
  artist.tool = "agent";
  artist.agent = turn_records::AgentActivity{};
  artist.agent->role = "Artist";
  CoordinatorToolCall nameless = artist;
  nameless.call_id = "agent-2";
  nameless.agent->role.reset();

  auto change = [](std::optional<std::string> parent, std::string output, ToolCallStatus status = ToolCallStatus::done) {
    CoordinatorToolCall step;
    step.call_id = "c";
    step.tool = "file_change";
    step.status = status;
    step.parent_call_id = std::move(parent);
    step.output = std::move(output);
    return step;
  };
  CoordinatorToolCall other = change(std::nullopt, "x.gd");
  other.tool = "read_file";
  const std::vector<CoordinatorToolCall> steps{
      artist,
      nameless,
      change(std::nullopt, "  main.gd +3 -1  \n\n   \nplayer.gd +1 -0\r\n"),
      change("agent-1", "art/ship.png"),
      change("agent-2", "a.gd"),
      change("agent-9", "b.gd"),
      change(std::nullopt, "failed.gd", ToolCallStatus::failed),
      other,
  };
  const std::vector<AgentFileChange> expected{
      {"", "main.gd +3 -1"}, {"", "player.gd +1 -0"}, {"Artist", "art/ship.png"}, {"", "a.gd"}, {"Agent", "b.gd"}};
  EXPECT_EQ(changed_files_by_agent(steps), expected);
}

TEST(OutcomeSummaries, UsageProperties) {
  EXPECT_EQ(turn_usage_properties("claude", std::nullopt, std::nullopt).dump(), R"({"ownAi":"claude"})");

  turn_records::CoordinatorTurnLiveState evidence;
  evidence.thread = "new";
  EXPECT_EQ(turn_usage_properties("chatgpt", evidence, std::nullopt).dump(),
            R"({"ownAi":"chatgpt","thread":"new","contextLost":false})");
  EXPECT_EQ(turn_usage_properties("chatgpt", evidence, "thread-1")["contextLost"], true);
  evidence.thread = "resumed";
  EXPECT_EQ(turn_usage_properties("chatgpt", evidence, "thread-1")["contextLost"], false);

  evidence.asks = turn_records::CoordinatorAsksEvidence{};
  evidence.asks->shown = 2;
  evidence.agents = turn_records::CoordinatorAgentsEvidence{3, 1};
  evidence.connector_tool_calls = std::map<std::string, std::uint32_t>{{"github", 4}};
  const auto properties = turn_usage_properties("hosted", evidence, std::nullopt);
  std::vector<std::string> keys;
  for (const auto& item : properties.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ownAi", "asks", "subagents", "backgroundTasks", "connectorToolCalls",
                                            "thread", "contextLost"}));
  EXPECT_EQ(properties["asks"], runtime::write_coordinator_asks_evidence(*evidence.asks));
  EXPECT_EQ(properties["subagents"], 3);
  EXPECT_EQ(properties["backgroundTasks"], 1);
  EXPECT_EQ(properties["connectorToolCalls"].dump(), R"({"github":4})");
}

TEST(OutcomeSummaries, TimingPropertiesOfARegisteredTurn) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  reset_turn_registries_for_tests();
  EXPECT_FALSE(turn_timing_properties("op-1"));
  register_turn_timing("op-1");
  clock.advance(1'500ms);
  mark_turn_milestone("op-1", "coordinatorStarted");
  clock.advance(500ms);
  const auto properties = turn_timing_properties("op-1");
  ASSERT_TRUE(properties);
  EXPECT_EQ(*properties, nlohmann::json({{"elapsedMs", 2'000}, {"coordinatorStartedMs", 1'500}}));

  TurnTiming timing;
  timing.started = clock.now() - 3s;
  timing.first_text = timing.started + 700ms;
  timing.first_action = timing.started + 900ms;
  EXPECT_EQ(build_turn_timing_properties(timing),
            nlohmann::json({{"elapsedMs", 3'000}, {"firstTextMs", 700}, {"firstActionMs", 900}}));
  reset_turn_registries_for_tests();
}

class ProjectStillUnbuilt : public testing::DirectorFolder {};

TEST_F(ProjectStillUnbuilt, OnlyAProvedScaffoldCounts) {
  const std::string folder = game_path().string();
  EXPECT_FALSE(project_still_unbuilt(false, true, folder, std::nullopt));
  EXPECT_FALSE(project_still_unbuilt(true, false, folder, std::nullopt));
  // A missing folder, a changed identity and a check that cannot run all answer false.
  EXPECT_FALSE(project_still_unbuilt(true, true, (base() / "missing").string(), std::nullopt));
  auto other = path_policy::FilesystemIdentity::unix_variant(1, 2);
  EXPECT_FALSE(project_still_unbuilt(true, true, folder, other));
  EXPECT_FALSE(project_still_unbuilt(true, true, folder, game().identity()));
}

}  // namespace
}  // namespace quillory::director
