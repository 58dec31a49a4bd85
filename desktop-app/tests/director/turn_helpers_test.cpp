#include "director/turn_helpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "director/director_fixture.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using TurnHelpersTest = testing::DirectorFolder;

TEST_F(TurnHelpersTest, PluginLinesDescribeEachRecordedPlugin) {
  EXPECT_TRUE(summarize_installed_plugins(game_path()).empty());

  write_file(game_path() / "project.godot",
             "; engine settings\n[editor_plugins]\n\nenabled=PackedStringArray(\"res://addons/on/plugin.cfg\",\n"
             "\"res://addons/two_b/plugin.cfg\")\n");
  write_file(game_path() / "addons/on/plugin.cfg", "[plugin]\n");
  write_file(game_path() / "addons/on/README.md", "#");
  write_file(game_path() / "addons/on/readme.txt", "x");
  write_file(game_path() / "addons/two_a/notes.txt", "x");
  write_file(game_path() / "addons/two_b/ReadMe", "x");
  write_file(game_path() / "addons/off_first/plugin.cfg", "[plugin]\n");
  write_file(game_path() / "addons/two_b/plugin.cfg", "[plugin]\n");
  write_file(base() / "outside/README.md", "secret");
  const json plugins = json::array({
      {{"name", "On"}, {"version", "1.0"}, {"folders", {"addons/on"}}},
      {{"name", "Two"}, {"version", "2"}, {"folders", {"addons/two_a", "addons/two_b"}}},
      {{"name", "Empty"}, {"version", "3"}, {"folders", json::array()}},
      {{"name", "NoVersion"}, {"version", 4}, {"folders", json::array()}},
      {{"name", 5}, {"version", "1"}, {"folders", {"addons/on"}}},
      {{"name", "Off"}, {"version", "1"}, {"folders", {"addons/off_first", "addons/on"}}},
      {{"name", "Escape"}, {"version", "1"}, {"folders", {"../outside", "/etc", "addons/two_a", 7}}},
  });
  write_file(game_path() / ".quillory/plugins.json", json{{"plugins", plugins}}.dump());
  EXPECT_EQ(summarize_installed_plugins(game_path()),
            (std::vector<std::string>{
                "On 1.0 in addons/on (README res://addons/on/README.md)",
                "Two 2 in addons/two_a, addons/two_b (README res://addons/two_b/ReadMe)",
                "Empty 3 in ",
                "NoVersion  in ",
                "Off 1 in addons/off_first, addons/on (README res://addons/on/README.md), not switched on",
                "Escape 1 in addons/two_a",
            }));

  write_file(game_path() / ".quillory/plugins.json", "{\"plugins\": 1}");
  EXPECT_TRUE(summarize_installed_plugins(game_path()).empty());
}

TEST_F(TurnHelpersTest, MessageImagesAreKeptOncePerDigest) {
  const fs::path support = base() / "support";
  const std::string digest(64, 'a');
  EXPECT_EQ(message_image_path(support, digest), support / "message-images-v1" / digest);
  for (const std::string& refused : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A')}) {
    EXPECT_FALSE(message_image_path(support, refused)) << refused;
  }

  write_file(base() / "staged/one.png", "first");
  write_file(base() / "staged/two.png", "second");
  write_file(base() / "staged/note.txt", "text");
  const std::string text_digest(64, 'c');
  keep_message_images(support, {{base() / "staged/one.png", true, digest},
                                {base() / "staged/note.txt", false, text_digest},
                                {base() / "staged/one.png", true, std::string(64, 'B')}});
  EXPECT_EQ(read_file(support / "message-images-v1" / digest), "first");
  EXPECT_FALSE(fs::exists(support / "message-images-v1" / text_digest));
  EXPECT_EQ(std::distance(fs::directory_iterator(support / "message-images-v1"), {}), 1);

  keep_message_images(support, {{base() / "staged/two.png", true, digest}});
  EXPECT_EQ(read_file(support / "message-images-v1" / digest), "first");

  ::testing::internal::CaptureStderr();
  keep_message_images(support, {{base() / "staged/missing.png", true, std::string(64, 'd')}});
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("message_image_not_kept:"));
}

TEST(TurnHandBack, LastTurnOfAChatIsHandedBack) {
  remember_turn_hand_back("chat-a", json{"step"}, std::nullopt);
  mark_turn_hand_back_played("chat-a");
  auto kept = turn_hand_back("chat-a");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->next_steps, json{"step"});
  EXPECT_TRUE(kept->played);
  remember_turn_hand_back("chat-a", std::nullopt, json(true));
  kept = turn_hand_back("chat-a");
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->next_steps);
  EXPECT_FALSE(kept->played);
  remember_turn_hand_back("chat-a", std::nullopt, std::nullopt);
  EXPECT_FALSE(turn_hand_back("chat-a"));
}

}  // namespace
}  // namespace quillory::director
