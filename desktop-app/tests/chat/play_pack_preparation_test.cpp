// The small steps of preparing a play pack.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "chat/play_pack_preparation.h"
#include "native/project_godot_sections.h"
#include "support/mkdtemp_folder.h"

namespace quillory::chat {
namespace {

TEST(PlayPackPreparationTest, ProjectVersionTable) {
  const auto folder = test_support::make_temp_folder("quillory-pack-prep-");
  struct Case {
    const char* project;
    std::optional<std::string> version;
  };
  const std::vector<Case> cases = {
      {"[application]\nconfig/name=\"G\"\nconfig/version=\"1.2\"\n", "1.2"},
      {"[application]\nconfig/version=\"\"\n", std::nullopt},
      {"[application]\nconfig/version=   \n", std::nullopt},
      {"[application]\nconfig/version=\" a\\\"b\\\\c \"\n", "a\"b\\c"},
      {"[rendering]\nconfig/version=\"1.2\"\n", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(folder / "project.godot");
    if (c.project != nullptr) std::ofstream(folder / "project.godot") << c.project;
    EXPECT_EQ(read_project_version(folder.string()), c.version) << (c.project ? c.project : "missing");
  }
  test_support::remove_temp_folder(folder);
}

TEST(PlayPackPreparationTest, ProjectSectionsKeepRawValuesAcrossLines) {
  const auto sections = native::parse_project_godot(
      "; comment\nconfig_version=5\n\n[application]\nconfig/name=\"A=B\"\nlist=[\"a\",\n\"b\"]\n[x]\ny = 1\n");
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].values.at("config_version"), "5");
  EXPECT_EQ(sections[1].values.at("config/name"), "\"A=B\"");
  EXPECT_EQ(sections[1].values.at("list"), "[\"a\",\n\"b\"]");
  EXPECT_EQ(sections[2].values.at("y"), "1");
}

TEST(PlayPackPreparationTest, HeadlessCommandsAndCsharpSources) {
  EXPECT_TRUE(command_runs_headless({"--display-driver", "HEADLESS"}));
  EXPECT_TRUE(command_runs_headless({"--path", "x", "--headless"}));
  EXPECT_FALSE(command_runs_headless({"--display-driver", "opengl3", "headless"}));
  EXPECT_FALSE(command_runs_headless({"--display-driver=headless"}));
  EXPECT_TRUE(has_csharp_sources({"a.gd", "src/Player.CS"}));
  EXPECT_FALSE(has_csharp_sources({"a.gd", "cs"}));
}

TEST(PlayPackPreparationTest, OnlyTheFirstPresetLosesItsServerExport) {
  const std::string presets =
      "[preset.0]\nname=\"Linux\"\n  dedicated_server = true\r\n[preset.0.options]\ndedicated_server=true\n"
      "[preset.1]\ndedicated_server=true";
  EXPECT_EQ(force_preset_dedicated_server_off(presets),
            "[preset.0]\nname=\"Linux\"\ndedicated_server=false\n[preset.0.options]\ndedicated_server=true\n"
            "[preset.1]\ndedicated_server=true");
  const std::string without = "[preset.0]\nname=\"Web\"\n[preset.1]\ndedicated_server=true\n";
  EXPECT_EQ(force_preset_dedicated_server_off(without), without);
}

TEST(PlayPackPreparationTest, ShareLinkFailureIsHandedBackUnchanged) {
  const common::Result<int> failed = common::fail("share_missing");
  testing::internal::CaptureStderr();
  EXPECT_EQ(log_share_link_unread(failed, "c1", "l1"), failed);
  EXPECT_EQ(log_share_link_unread(common::Result<int>(3), "c1", "l1"), common::Result<int>(3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "play_pack: share_link_unread chat=c1 link=l1 error=share_missing\n");
}

}  // namespace
}  // namespace quillory::chat

namespace quillory::chat {
namespace {

TEST(PlayPackPreparationTest, ScriptSummaryLinesKeepTheGivenOrder) {
  const auto folder = test_support::make_temp_folder("quillory-pack-scripts-");
  std::filesystem::create_directories(folder / "scripts");
  std::ofstream(folder / "scripts" / "player.gd") << "extends Node\n## Moves the player.\n";
  std::ofstream(folder / "scripts" / "plain.gd") << "extends Node\nfunc _ready():\n\tpass\n";
  std::ofstream(folder / "scripts" / "big.gd") << "# Too big.\n" << std::string(65'537, 'x');
  std::ofstream(folder / "scripts" / "bytes.gd") << "# caf\xe9\n";
  auto root = path_policy::open_project_root(folder.string());
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_EQ(list_script_summaries(*root, {"scripts/plain.gd", "scripts/player.gd", "scripts/missing.gd",
                                          "scripts/big.gd", "scripts/bytes.gd"}),
            (std::vector<std::string>{"- scripts/plain.gd", "- scripts/player.gd: Moves the player.",
                                      "- scripts/missing.gd", "- scripts/big.gd",
                                      "- scripts/bytes.gd: caf\xef\xbf\xbd"}));
  test_support::remove_temp_folder(folder);
}

TEST(PlayPackPreparationTest, FilesLoadedByPathSayTheScanIsNotThere) {
  const auto folder = test_support::make_temp_folder("quillory-pack-loaded-");
  std::ofstream(folder / "main.gd") << "load(\"res://level.tscn\")\n";
  auto loaded = files_loaded_by_path(folder);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), "scan_paths_read_by_path_not_built");
  EXPECT_FALSE(files_loaded_by_path(folder / "missing"));
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::chat
