#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game_run_test_support.h"
#include "platform/clock.h"
#include "stage_host/game_run_tools.h"
#include "stage_host_call_fixture.h"

namespace quillory::stage_host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class GameRunToolsTest : public StageHostCallTest {
 protected:
  void SetUp() override {
    StageHostCallTest::SetUp();
    std::filesystem::create_directories(folder_ / "levels");
    std::ofstream(folder_ / "levels/cave.tscn") << "[gd_scene]\n";
    std::ofstream(folder_ / "project.godot") << "[application]\n\nrun/main_scene=\"res://main.tscn\"\n";
    host_ = std::make_shared<ScriptedRunHost>(folder_, [this](const GameRunRequest& r) { return answer_(r); });
    session_.game_run_host = host_;
  }

  json call(std::string tool, json arguments) {
    return dispatch(request(std::move(tool), arguments.dump()), &session_);
  }

  GameRunPlay last_play() const {
    const auto seen = host_->seen();
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
      if (const auto* play = std::get_if<GameRunPlay>(&*it)) return *play;
    }
    ADD_FAILURE() << "no play reached the host";
    return {};
  }

  std::function<common::Result<json>(const GameRunRequest&)> answer_ = [](const GameRunRequest&) {
    return common::Result<json>(json{{"phase", "stopped"}});
  };
  std::shared_ptr<ScriptedRunHost> host_;
  ExternalStageSession session_;
};

TEST_F(GameRunToolsTest, PlayChecksTheSceneAndTheWaitBeforeTheHostSeesIt) {
  struct Case {
    json arguments;
    std::string refusal;               // empty: reaches the host
    std::optional<std::string> scene;  // as the host gets it
    std::uint64_t wait_ms = 0;
  };
  const std::string invalid = "play_scene_invalid: ";
  const std::vector<Case> cases{
      {{{"scene", "res://"}}, invalid + "res:// is not a res:// path in this game, so nothing was started."},
      {{{"scene", "res://levels/../levels/cave.tscn"}}, invalid + "res://levels/../levels/cave.tscn is not"},
      {{{"scene", "res://levels/cave..tscn"}}, invalid + "res://levels/cave..tscn is not"},
      {{{"scene", "levels/cave.tscn"}}, invalid + "levels/cave.tscn is not"},
      {{{"scene", 5}}, "play_scene_invalid: scene is the res:// path of a scene in this game, as a string."},
      {{{"scene", "res://levels/none.tscn"}},
       "play_scene_missing: There is no file at res://levels/none.tscn in this game, so nothing was started."},
      {{{"scene", "res://levels"}}, "play_scene_missing: res://levels cannot be read in this game ("},
      {{{"scene", "  res://levels/cave.tscn\n"}}, "", "res://levels/cave.tscn", 30000},
      {{{"scene", ""}}, "", std::nullopt, 1500},
      {{{"scene", " \t "}, {"wait_ms", -1}}, "", std::nullopt, 1500},
      {{{"scene", nullptr}, {"wait_ms", 1.5}}, "", std::nullopt, 1500},
      {{{"scene", "res://levels/cave.tscn"}, {"wait_ms", 1.5}}, "", "res://levels/cave.tscn", 30000},
      {{{"wait_ms", 600000}}, "", std::nullopt, 480000},
      {{{"wait_ms", 0}}, "", std::nullopt, 0},
      {{{"input", {{"steps", json::array()}}}},
       "app_tool_arguments_invalid: input came without input_answer_ms, how long its answer may take, so nothing "
       "was started."},
      {{{"input", {{"steps", json::array()}}}, {"input_answer_ms", -5}}, "app_tool_arguments_invalid: input came"},
      {{{"input", "walk"}}, "app_tool_arguments_invalid: input is an object: the steps,"},
      {{{"vsync", "maybe"}}, "app_tool_arguments_invalid: vsync is"},
      {{{"replay", "nothing"}}, "replay_missing: "},
  };
  for (const auto& c : cases) {
    const auto plays_before = host_->seen().size();
    const auto result = call("quillory_play", c.arguments);
    if (!c.refusal.empty()) {
      EXPECT_EQ(result["outcome"], "refused") << c.arguments.dump();
      EXPECT_TRUE(result["detail"].get<std::string>().starts_with(c.refusal))
          << c.arguments.dump() << " -> " << result["detail"];
      EXPECT_EQ(host_->seen().size(), plays_before) << c.arguments.dump();
      continue;
    }
    ASSERT_EQ(result["outcome"], "started") << c.arguments.dump() << " -> " << result.dump();
    const auto play = last_play();
    EXPECT_EQ(play.scene, c.scene) << c.arguments.dump();
    EXPECT_EQ(play.wait_ms, c.wait_ms) << c.arguments.dump();
    EXPECT_EQ(play.game_root_path, root_->path());
    EXPECT_TRUE(play.stop_first);
  }
}

TEST_F(GameRunToolsTest, PlayPassesTheHostsAnswerOnWithTheRunsFacts) {
  answer_ = [](const GameRunRequest&) -> common::Result<json> {
    return json{{"phase", "running"}, {"windowProved", true}, {"detail", 3}};
  };
  host_->write_log_on_play("line one\nline two\n");
  const auto main = call("quillory_play", {{"seed", -4}, {"max_fps", 0}, {"stop_first", false}, {"creator_asked", true}});
  EXPECT_EQ(main["outcome"], "started");
  EXPECT_EQ(main["scene"], "res://main.tscn");
  EXPECT_FALSE(main.contains("playedScene"));
  EXPECT_EQ(main["windowProved"], true);
  EXPECT_EQ(main["detail"], 3);
  EXPECT_EQ(main["seed"], -4);
  EXPECT_EQ(main["maxFps"], 0);
  EXPECT_FALSE(main.contains("fixedFps"));
  EXPECT_EQ(main["lastRunLogPath"], root_->path() + "/.quillory/last-run.log");
  EXPECT_EQ(main["exists"], true);
  EXPECT_EQ(main["logText"], "line one\nline two\n");
  EXPECT_EQ(main["firstLine"], 1);
  EXPECT_FALSE(last_play().stop_first);
  EXPECT_TRUE(last_play().creator_asked);

  const auto cave = call("quillory_play", {{"scene", "res://levels/cave.tscn"}});
  EXPECT_EQ(cave["scene"], "res://levels/cave.tscn");
  EXPECT_EQ(cave["playedScene"], "res://levels/cave.tscn");

  // Not running: no scene; a refusal passes through with the host's own fields.
  answer_ = [](const GameRunRequest&) -> common::Result<json> { return json{{"phase", "starting"}}; };
  const auto starting = call("quillory_play", {{"scene", "res://levels/cave.tscn"}});
  EXPECT_EQ(starting["outcome"], "started");
  EXPECT_FALSE(starting.contains("scene"));
  EXPECT_EQ(starting["playedScene"], "res://levels/cave.tscn");
  answer_ = [](const GameRunRequest&) -> common::Result<json> {
    return json{{"outcome", "refused"}, {"detail", "preview_creator_run"}};
  };
  EXPECT_EQ(call("quillory_play", json::object()),
            (json{{"schemaVersion", "quillory.localAppToolResult.v1"},
                  {"toolName", "quillory_play"},
                  {"outcome", "refused"},
                  {"detail", "preview_creator_run"},
                  {"lastRunLogPath", root_->path() + "/.quillory/last-run.log"}}));
}

TEST_F(GameRunToolsTest, AFailedPlayDoesNotShowTheLastRunsLogAsItsOwn) {
  answer_ = [](const GameRunRequest&) -> common::Result<json> { return common::fail("preview_start_failed: boom"); };
  std::filesystem::create_directories(folder_ / ".quillory");
  std::ofstream(folder_ / ".quillory/last-run.log") << "older run\n";
  std::filesystem::last_write_time(folder_ / ".quillory/last-run.log",
                                   std::filesystem::file_time_type::clock::now() - 1h);
  EXPECT_EQ(call("quillory_play", {{"scene", "res://levels/cave.tscn"}}),
            (json{{"schemaVersion", "quillory.localAppToolResult.v1"},
                  {"toolName", "quillory_play"},
                  {"outcome", "failed"},
                  {"windowProved", false},
                  {"lastRunLogPath", root_->path() + "/.quillory/last-run.log"},
                  {"playedScene", "res://levels/cave.tscn"},
                  {"error", "preview_start_failed: boom"},
                  {"exists", false}}));

  host_->write_log_on_play("this run\n");
  const auto fresh = call("quillory_play", json::object());
  EXPECT_EQ(fresh["outcome"], "failed");
  EXPECT_EQ(fresh["logText"], "this run\n");
}

TEST_F(GameRunToolsTest, AReplayRunsAtTheRecordingsRateOrSixty) {
  std::filesystem::create_directories(folder_ / ".quillory/recordings");
  const auto write_recording = [&](const std::string& name, json extra) {
    extra["events"] = json::array({{{"t", 0}}});
    std::ofstream(folder_ / ".quillory/recordings" / (name + ".json")) << extra.dump();
  };
  write_recording("plain", json::object());
  write_recording("tps", {{"tps", 30}, {"seed", 11}});
  write_recording("both", {{"fixedFps", 50}, {"tps", 30}});
  write_recording("huge", {{"fixedFps", 5000000000LL}});
  write_recording("zero", {{"tps", 0}});
  std::ofstream(folder_ / ".quillory/recordings/empty.json") << R"({"events":[]})";
  answer_ = [](const GameRunRequest&) -> common::Result<json> { return json::object(); };

  struct Case {
    json arguments;
    std::optional<std::uint32_t> fixed_fps;
    std::optional<std::int64_t> seed;
  };
  const std::vector<Case> cases{
      {{{"replay", "plain"}}, 60, std::nullopt},
      {{{"replay", "tps"}}, 30, 11},
      {{{"replay", "tps"}, {"seed", 2}, {"fixed_fps", 10}}, 10, 2},
      {{{"replay", "both"}}, 50, std::nullopt},
      {{{"replay", "huge"}}, 60, std::nullopt},
      {{{"replay", "zero"}}, 60, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = call("quillory_play", c.arguments);
    ASSERT_EQ(result["outcome"], "started") << c.arguments.dump() << result.dump();
    EXPECT_EQ(last_play().settings.fixed_fps, c.fixed_fps) << c.arguments.dump();
    EXPECT_EQ(last_play().settings.seed, c.seed) << c.arguments.dump();
    EXPECT_EQ(result["fixedFps"], *c.fixed_fps) << c.arguments.dump();
  }
  const auto missing = call("quillory_play", {{"replay", "nope"}});
  EXPECT_EQ(missing["detail"],
            "replay_missing: This game has no recording nope (its recordings: both, empty, huge, plain, tps, zero), so "
            "nothing was started.");
  EXPECT_TRUE(call("quillory_play", {{"replay", "empty"}})["detail"].get<std::string>().starts_with(
      "replay_unreadable: "));
}

TEST_F(GameRunToolsTest, TheInputsAnswerTimeStopsAtSevenHundredSeconds) {
  platform::FakeClock fake;
  platform::ScopedClockOverride clock_override(fake);
  put_game_peer(std::make_shared<ScriptedGamePeer>(0s, 800s, json::object()));
  answer_ = [this](const GameRunRequest&) -> common::Result<json> {
    return json{{"phase", "running"}, {"projectRoot", root_->path()}};
  };
  const auto start = fake.now();
  const auto result = call("quillory_play", {{"input", {{"steps", json::array()}}}, {"input_answer_ms", 900000}});
  put_game_peer(nullptr);
  EXPECT_EQ(fake.now() - start, 700s);
  EXPECT_TRUE(result["inputFailed"].get<std::string>().starts_with(
      "godot_timeout: The input played from the game's first frame had not finished 700 s after"))
      << result.dump();
  EXPECT_EQ(last_play().input, (json{{"steps", json::array()}}));
}

TEST_F(GameRunToolsTest, StopKeepsOnlyWhatTheHostSaidOfTheRun) {
  struct Case {
    common::Result<json> answer;
    json expected_fields;
  };
  const std::vector<Case> cases{
      {json{{"renderer", "gl"}}, {{"outcome", "stopped"}, {"wasRunning", false}}},
      {json{{"wasRunning", true}, {"stoppedCreatorRun", false}}, {{"outcome", "stopped"}, {"wasRunning", true}}},
      {json{{"wasRunning", "yes"}, {"stoppedCreatorRun", true}},
       {{"outcome", "stopped"}, {"wasRunning", false}, {"stoppedCreatorRun", true}}},
      {json{{"outcome", "refused"}}, {{"outcome", "refused"}, {"detail", "app_stop_refused"}}},
      {json{{"outcome", "refused"}, {"detail", "creator_run"}}, {{"outcome", "refused"}, {"detail", "creator_run"}}},
      {common::fail("preview_stop_failed"), {{"outcome", "failed"}, {"error", "preview_stop_failed"}}},
  };
  for (const auto& c : cases) {
    answer_ = [&](const GameRunRequest&) { return c.answer; };
    auto expected = c.expected_fields;
    expected["schemaVersion"] = "quillory.localAppToolResult.v1";
    expected["toolName"] = "quillory_stop";
    EXPECT_EQ(call("quillory_stop", json::object()), expected);
  }
}

TEST_F(GameRunToolsTest, EntryChecksComeBeforeTheTool) {
  const auto detail = [&](std::string tool, std::string text, ExternalStageSession* session) {
    return dispatch(request(std::move(tool), std::move(text)), session)["detail"];
  };
  EXPECT_EQ(detail("quillory_asset_begin", "not json", nullptr), "app_tool_unavailable_in_a_director_turn");
  EXPECT_EQ(detail("quillory_play", "[]", &session_), "app_tool_arguments_invalid: send a JSON object");
  EXPECT_EQ(detail("quillory_play", "{", nullptr), "app_tool_arguments_invalid: send a JSON object");
  EXPECT_EQ(detail("quillory_warp", "{}", &session_), "app_tool_unknown");
  EXPECT_EQ(detail("quillory_warp", "{}", nullptr), "app_tool_unavailable_in_a_director_turn");

  ExternalStageSession hostless;
  for (const auto* tool : {"quillory_play", "quillory_stop", "quillory_playtest_replay"}) {
    EXPECT_EQ(detail(tool, "{}", &hostless), "app_play_unavailable") << tool;
  }
  EXPECT_TRUE(host_->seen().empty());
}

TEST_F(GameRunToolsTest, LastRunReadsTheGameScreensRunOrABackgroundRun) {
  std::filesystem::create_directories(folder_ / ".quillory");
  std::ofstream(folder_ / ".quillory/last-run.log") << "printed\n";
  const auto log_fields = json{{"exists", true}, {"logText", "printed\n"}, {"firstLine", 1}};
  const auto with = [](json fields, const json& more) {
    for (const auto& [k, v] : more.items()) fields[k] = v;
    fields["schemaVersion"] = "quillory.localAppToolResult.v1";
    fields["toolName"] = "quillory_last_run";
    fields["outcome"] = "log";
    return fields;
  };

  answer_ = [this](const GameRunRequest&) -> common::Result<json> {
    return json{{"phase", "running"},
                {"projectRoot", root_->path()},
                {"latestRun", {{"projectRoot", root_->path() + "/"}, {"scene", "res://levels/cave.tscn"}}}};
  };
  EXPECT_EQ(call("quillory_last_run", {{"run", nullptr}}),
            with(log_fields, {{"phase", "running"},
                              {"scene", "res://levels/cave.tscn"},
                              {"playedScene", "res://levels/cave.tscn"}}));

  answer_ = [](const GameRunRequest&) -> common::Result<json> {
    return json{{"phase", "running"},
                {"projectRoot", "/games/other"},
                {"latestRun", {{"projectRoot", "/games/other"}, {"scene", "res://x.tscn"}}}};
  };
  EXPECT_EQ(call("quillory_last_run", json::object()), with(log_fields, {{"phase", "stopped"}}));

  answer_ = [this](const GameRunRequest&) -> common::Result<json> {
    return json{{"phase", "starting"}, {"projectRoot", root_->path()}};
  };
  EXPECT_EQ(call("quillory_last_run", json::object()),
            with(log_fields, {{"phase", "starting"}, {"scene", "res://main.tscn"}}));

  answer_ = [](const GameRunRequest&) -> common::Result<json> { return common::fail("status_failed"); };
  EXPECT_EQ(call("quillory_last_run", json::object()), with(log_fields, json::object()));
  ExternalStageSession hostless;
  EXPECT_EQ(dispatch(request("quillory_last_run", "{}"), &hostless), with(log_fields, json::object()));

  EXPECT_EQ(call("quillory_last_run", {{"run", 0}})["detail"],
            "background_run_gone: This app has no background run 0 of this game, going or recently ended. Start one "
            "with quillory_run_headless and draw: true; quillory_last_run without run reads the Game screen's run.");
  for (const auto& run : {json(-1), json(2.5), json("3")}) {
    EXPECT_EQ(call("quillory_last_run", {{"run", run}})["detail"],
              "app_tool_arguments_invalid: run is a background run's id, the number quillory_run_headless with draw "
              "answered.")
        << run;
  }
}

TEST_F(GameRunToolsTest, PlaytestReplayNeedsAReportOrASessionWithAnErrorOrATick) {
  answer_ = [](const GameRunRequest&) -> common::Result<json> { return json{{"stillReplaying", true}}; };
  struct Case {
    json arguments;
    bool accepted;
  };
  const std::vector<Case> cases{
      {{{"report", "  \t"}}, false},
      {{{"session", "s1"}, {"tick", 0}}, true},
      {{{"session", "s1"}, {"tick", -3}}, false},
      {{{"session", "s1"}, {"error", "e1"}}, true},
      {{{"session", "s1"}}, false},
      {{{"error", "e1"}, {"tick", 4}}, false},
      {{{"report", "r1"}, {"tick", 9}}, true},
      {{{"report", 7}}, false},
  };
  for (const auto& c : cases) {
    const auto result = call("quillory_playtest_replay", c.arguments);
    if (!c.accepted) {
      EXPECT_EQ(result["detail"],
                "app_tool_arguments_invalid: send report, a report's id, or session with error, an error of one "
                "session, or with tick, a press's tick, as quillory_playtest_reports names them.")
          << c.arguments.dump();
      continue;
    }
    EXPECT_EQ(result["outcome"], "replayed") << c.arguments.dump();
    EXPECT_EQ(result["stillReplaying"], true);
  }
  const auto seen = host_->seen();
  ASSERT_EQ(seen.size(), 3u);
  const auto& with_tick = std::get<GameRunReplay>(seen[2]);
  EXPECT_EQ(with_tick.report, "r1");
  EXPECT_EQ(with_tick.tick, 9u);
  EXPECT_EQ(std::get<GameRunReplay>(seen[0]).tick, 0u);

  answer_ = [](const GameRunRequest&) -> common::Result<json> { return json{{"outcome", "refused"}}; };
  EXPECT_EQ(call("quillory_playtest_replay", {{"report", "r1"}})["detail"], "playtest_replay_refused");
  answer_ = [](const GameRunRequest&) -> common::Result<json> { return common::fail("replay_failed"); };
  const auto failed = call("quillory_playtest_replay", {{"report", "r1"}});
  EXPECT_EQ(failed["outcome"], "failed");
  EXPECT_EQ(failed["error"], "replay_failed");

  EXPECT_EQ(call("quillory_playtest_reports", json::object())["detail"], "read_playtest_reports_not_built");
}

TEST_F(GameRunToolsTest, ADirectorTurnPlaysThroughTheInstalledHost) {
  static auto installed = std::make_shared<ScriptedRunHost>(
      "/nowhere", [](const GameRunRequest&) -> common::Result<json> { return json{{"wasRunning", true}}; });
  install_game_run_host(installed);
  EXPECT_FALSE(install_game_run_host(host_));
  EXPECT_EQ(installed_game_run_host(), installed);
  const auto result = dispatch(request("quillory_stop", "{}"), nullptr);
  EXPECT_EQ(result["outcome"], "stopped");
  EXPECT_EQ(result["wasRunning"], true);
}

}  // namespace
}  // namespace quillory::stage_host
