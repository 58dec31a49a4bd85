#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game_run_test_support.h"
#include "platform/clock.h"
#include "stage_host/opening_input.h"

namespace quillory::stage_host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kRoot = "/games/dungeon";

TEST(OpeningInputTest, WaitsForTheGameAndNotesItsAnswerOrWhyThereIsNone) {
  struct Case {
    std::string name;
    std::chrono::nanoseconds limit;
    std::chrono::nanoseconds connect_after;
    std::chrono::nanoseconds answer_after;
    std::optional<json> failure;
    std::chrono::nanoseconds stops_after;  // the run's phase turns "stopped" then
    std::string input_failed_prefix;       // empty: answered
    std::string phase;
  };
  const std::vector<Case> cases{
      {"connects at 40 s of 60", 60s, 40s, 0s, std::nullopt, 1h,
       "game_starting: The game is up but had still not answered the app after another 30 s,", "running"},
      {"answers at 7 s of 5", 5s, 0s, 7s, std::nullopt, 1h,
       "godot_timeout: The input played from the game's first frame had not finished 5 s after", "running"},
      {"stops while waiting", 60s, 40s, 0s, std::nullopt, 2s, "game_ended: The game ended before it answered",
       "stopped"},
      {"stops after answering", 60s, 0s, 3s, std::nullopt, 2s, "", "stopped"},
      {"fails without a code", 60s, 1s, 0s, json{{"message", "no steps"}}, 1h, "godot_failed: no steps", "running"},
      {"fails with a code", 60s, 0s, 0s, json{{"code", "input_bad"}, {"message", 3}}, 1h, "input_bad: ", "running"},
      {"answers", 60s, 1s, 2s, std::nullopt, 1h, "", "running"},
  };
  for (const auto& c : cases) {
    platform::FakeClock fake;
    platform::ScopedClockOverride clock_override(fake);
    const auto start = fake.now();
    auto peer = std::make_shared<ScriptedGamePeer>(c.connect_after, c.answer_after, json{{"steps", 4}}, c.failure);
    put_game_peer(peer);
    ScriptedRunHost host("/nowhere", [&](const GameRunRequest&) -> common::Result<json> {
      const bool stopped = fake.now() - start >= c.stops_after;
      return json{{"phase", stopped ? "stopped" : "running"}, {"projectRoot", kRoot}};
    });

    json result = {{"phase", "running"}, {"windowProved", true}};
    collect_opening_input_answer(result, c.limit, PlayCallContext{host, "chat-1", kRoot});
    put_game_peer(nullptr);

    EXPECT_EQ(result["phase"], c.phase) << c.name;
    EXPECT_EQ(result["windowProved"], true) << c.name;
    if (c.input_failed_prefix.empty()) {
      EXPECT_EQ(result["inputAnswer"], (json{{"steps", 4}})) << c.name;
      EXPECT_FALSE(result.contains("inputFailed")) << c.name;
      ASSERT_EQ(peer->asked_.size(), 1u) << c.name;
      EXPECT_EQ(peer->asked_[0], std::make_pair(std::string("game.input.opening"), json::object())) << c.name;
    } else {
      EXPECT_FALSE(result.contains("inputAnswer")) << c.name;
      EXPECT_TRUE(result["inputFailed"].get<std::string>().starts_with(c.input_failed_prefix))
          << c.name << ": " << result["inputFailed"];
    }
    // Never past the answer time, and the wait for the game's line never past 30 s.
    EXPECT_LE(fake.now() - start, c.limit) << c.name;
    if (c.answer_after == 0s) {
      for (const auto sleep : fake.sleeps()) EXPECT_LE(sleep, 250ms) << c.name;
    }
  }
}

TEST(OpeningInputTest, APlayNotRunningGetsTheGameEndedTextAndKeepsItsPhase) {
  platform::FakeClock fake;
  platform::ScopedClockOverride clock_override(fake);
  int statuses = 0;
  ScriptedRunHost host("/nowhere", [&](const GameRunRequest&) -> common::Result<json> {
    ++statuses;
    return json{{"phase", "running"}, {"projectRoot", kRoot}};
  });
  json result = {{"phase", "starting"}};
  collect_opening_input_answer(result, 60s, PlayCallContext{host, "chat-1", kRoot});
  EXPECT_EQ(result["phase"], "starting");
  EXPECT_TRUE(result["inputFailed"].get<std::string>().starts_with("game_ended: "));
  EXPECT_EQ(statuses, 0);
  EXPECT_EQ(fake.total_slept(), 0ns);
}

TEST(OpeningInputTest, AHostErrorReadsAsStopped) {
  ScriptedRunHost host("/nowhere", [](const GameRunRequest&) -> common::Result<json> {
    return common::fail("preview_status_failed");
  });
  EXPECT_EQ(current_run_phase(PlayCallContext{host, "chat-1", kRoot}), "stopped");
  ScriptedRunHost other_game("/nowhere", [](const GameRunRequest&) -> common::Result<json> {
    return json{{"phase", "running"}, {"projectRoot", "/games/other"}};
  });
  EXPECT_EQ(current_run_phase(PlayCallContext{other_game, "chat-1", kRoot}), "stopped");
  ScriptedRunHost same_game("/nowhere", [](const GameRunRequest&) -> common::Result<json> {
    return json{{"phase", "starting"}, {"projectRoot", "/games/dungeon/"}};
  });
  EXPECT_EQ(current_run_phase(PlayCallContext{same_game, "chat-1", kRoot}), "starting");
}

}  // namespace
}  // namespace quillory::stage_host
