#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/play_run_settings.h"
#include "platform/process.h"
#include "stage_host/run_settings.h"

namespace quillory::stage_host {
namespace {

using nlohmann::json;

constexpr const char* kRenderSize =
    "app_tool_arguments_invalid: render_size is [width, height] in whole pixels from 1 to 16384, such as [1920, "
    "1080], so nothing was started.";
constexpr const char* kVsync =
    "app_tool_arguments_invalid: vsync is \"on\" or \"off\"; leave it out for the game's own vsync mode. Nothing "
    "was started.";
constexpr const char* kSeed =
    "app_tool_arguments_invalid: seed is a whole number, such as 7, for Godot's seed(); leave it out for a run "
    "seeded at random. Nothing was started.";
constexpr const char* kFixed =
    "app_tool_arguments_invalid: fixed_fps is a whole number of frames a second from 1 to 1000, so nothing was "
    "started.";
constexpr const char* kMax =
    "app_tool_arguments_invalid: max_fps is a whole number of frames a second from 0 to 1000, so nothing was "
    "started.";
constexpr const char* kRecordName =
    "app_tool_arguments_invalid: record is a recording's name of letters, digits, - and _, at most 40, not \"";
constexpr const char* kRecordType =
    "app_tool_arguments_invalid: record is a recording's name, such as \"walk-to-door\". Nothing was started.";
constexpr const char* kProfile = "app_tool_arguments_invalid: profile is true or false, so nothing was started.";

TEST(PlayRunSettingsTest, RefusesTheFirstFaultyArgumentWithItsSentence) {
  struct Case {
    json arguments;
    std::string refusal;  // prefix of the refusal
  };
  const std::vector<Case> cases{
      {{{"render_size", {16385, 1}}}, kRenderSize},
      {{{"render_size", {0, 720}}}, kRenderSize},
      {{{"render_size", {1920}}}, kRenderSize},
      {{{"render_size", {1920, 1080, 1}}}, kRenderSize},
      {{{"render_size", {"1920", 1080}}}, kRenderSize},
      {{{"render_size", {-1, 1080}}}, kRenderSize},
      {{{"vsync", "ON"}}, kVsync},
      {{{"vsync", " on"}}, kVsync},
      {{{"vsync", true}}, kVsync},
      {{{"seed", 9007199254740992LL}}, kSeed},
      {{{"seed", -9007199254740992LL}}, kSeed},
      {{{"seed", 7.5}}, kSeed},
      {{{"seed", "7"}}, kSeed},
      {{{"fixed_fps", 0}}, kFixed},
      {{{"fixed_fps", 1001}}, kFixed},
      {{{"fixed_fps", 60.0}}, kFixed},
      {{{"max_fps", 1001}}, kMax},
      {{{"max_fps", -1}}, kMax},
      {{{"record", ""}}, std::string(kRecordName) + "\". Nothing was started."},
      {{{"record", std::string(41, 'a')}}, std::string(kRecordName) + std::string(41, 'a') + "\". Nothing was started."},
      {{{"record", "walk to door"}}, std::string(kRecordName) + "walk to door\". Nothing was started."},
      {{{"record", 5}}, kRecordType},
      {{{"replay", 5}}, "app_tool_arguments_invalid: replay is a recording's name"},
      {{{"profile", "yes"}}, kProfile},
      // Only the first faulty argument, in the reading order, is reported.
      {{{"vsync", "maybe"}, {"profile", "yes"}}, kVsync},
      {{{"profile", 1}, {"render_size", {0, 0}}, {"seed", 0.5}}, kRenderSize},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_play_run_settings(c.arguments);
    ASSERT_FALSE(parsed) << c.arguments.dump();
    EXPECT_TRUE(parsed.error().text().starts_with(c.refusal)) << c.arguments.dump() << " -> " << parsed.error().text();
  }
}

TEST(PlayRunSettingsTest, ReadsTheLimitsAndLeavesOutWhatIsMissingOrNull) {
  EXPECT_EQ(*parse_play_run_settings(json::object()), native::PlayRunSettings{});
  EXPECT_EQ(*parse_play_run_settings(json::array()), native::PlayRunSettings{});
  const json nulls = {{"render_size", nullptr}, {"vsync", nullptr}, {"seed", nullptr}, {"fixed_fps", nullptr},
                      {"max_fps", nullptr},     {"record", nullptr}, {"replay", nullptr}, {"profile", nullptr}};
  EXPECT_EQ(*parse_play_run_settings(nulls), native::PlayRunSettings{});

  const auto full = parse_play_run_settings({{"render_size", {16384, 16384}},
                                             {"vsync", "off"},
                                             {"seed", -9007199254740991LL},
                                             {"fixed_fps", 1000},
                                             {"max_fps", 0},
                                             {"record", "  walk-to-door  "},
                                             {"replay", "Run_2"},
                                             {"profile", true}});
  ASSERT_TRUE(full) << full.error().text();
  native::PlayRunSettings expected;
  expected.render_size = {{16384, 16384}};
  expected.vsync = native::VsyncChoice::off;
  expected.seed = -9007199254740991LL;
  expected.fixed_fps = 1000;
  expected.max_fps = 0;
  expected.record = "walk-to-door";
  expected.replay = "Run_2";
  expected.profile = true;
  EXPECT_EQ(*full, expected);

  EXPECT_EQ(parse_play_run_settings({{"seed", 9007199254740991LL}})->seed, 9007199254740991LL);
  EXPECT_EQ(parse_play_run_settings({{"max_fps", 1000}})->max_fps, 1000u);
  EXPECT_EQ(parse_play_run_settings({{"fixed_fps", 1}})->fixed_fps, 1u);
  EXPECT_EQ(parse_play_run_settings({{"vsync", "on"}})->vsync, native::VsyncChoice::on);
}

TEST(PlayRunSettingsTest, ReachTheGameAsOptionsAndVariablesAndRemoveWhatIsLeftOut) {
  platform::ChildSpec command;
  command.environment = std::vector<std::string>{
      "PATH=/usr/bin",          "QUILLORY_RUN_FIXED_FPS=30", "QUILLORY_PLAY_RENDER_SIZE=1x1",
      "QUILLORY_PLAY_VSYNC=on", "QUILLORY_RUN_SEED=9",       "QUILLORY_PLAY_RECORD=old",
      "QUILLORY_RUN_REPLAY=x",  "QUILLORY_RUN_SEEDLING=kept"};
  native::PlayRunSettings left_out;
  native::set_run_frame_rate_options(command, left_out);
  native::set_play_render_env(command, left_out);
  native::set_run_seed_env(command, left_out.seed);
  native::set_play_record_replay_env(command, left_out.record, left_out.replay);
  EXPECT_TRUE(command.arguments.empty());
  EXPECT_EQ(*command.environment, (std::vector<std::string>{"PATH=/usr/bin", "QUILLORY_RUN_SEEDLING=kept"}));

  native::PlayRunSettings given;
  given.fixed_fps = 60;
  given.max_fps = 0;
  given.render_size = {{1920, 1080}};
  given.vsync = native::VsyncChoice::off;
  given.seed = -7;
  given.record = "walk";
  given.replay = "door";
  native::set_run_frame_rate_options(command, given);
  native::set_play_render_env(command, given);
  native::set_run_seed_env(command, given.seed);
  native::set_play_record_replay_env(command, given.record, given.replay);
  EXPECT_EQ(command.arguments, (std::vector<std::string>{"--fixed-fps", "60", "--max-fps", "0"}));
  EXPECT_EQ(*command.environment,
            (std::vector<std::string>{"PATH=/usr/bin", "QUILLORY_RUN_SEEDLING=kept", "QUILLORY_RUN_FIXED_FPS=60",
                                      "QUILLORY_PLAY_RENDER_SIZE=1920x1080", "QUILLORY_PLAY_VSYNC=off",
                                      "QUILLORY_RUN_SEED=-7", "QUILLORY_PLAY_RECORD=walk",
                                      "QUILLORY_RUN_REPLAY=res://.quillory/recordings/door.json"}));
}

TEST(PlayRunSettingsTest, AnUnseededRunDropsTheSeedOfTheAppsOwnEnvironment) {
  ASSERT_TRUE(platform::set_environment_value("QUILLORY_RUN_SEED", "5"));
  platform::ChildSpec command;
  native::set_run_seed_env(command, std::nullopt);
  ASSERT_TRUE(platform::remove_environment_value("QUILLORY_RUN_SEED"));
  ASSERT_TRUE(command.environment);
  EXPECT_FALSE(std::ranges::any_of(*command.environment,
                                   [](const std::string& entry) { return entry.starts_with("QUILLORY_RUN_SEED="); }));
  EXPECT_FALSE(command.environment->empty());
}

}  // namespace
}  // namespace quillory::stage_host
