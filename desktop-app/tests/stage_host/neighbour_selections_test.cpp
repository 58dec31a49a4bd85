#include "stage_host/neighbour_selections.h"

#include <gtest/gtest.h>

namespace quillory::stage_host {
namespace {

using Names = std::vector<std::string>;

TEST(NeighbourSelections, MissingComponentsUnderSwitchedOnPrefixes) {
  const std::map<std::string, bool> table = {{"editor_agent", false},   {"editor_agent.", false},
                                             {"editor_agent.a", false}, {"editor_agentx.b", false},
                                             {"game_agent.c", true},    {"game_agent.d", false},
                                             {"Editor_Agent.a", false}};
  EXPECT_EQ(collect_missing_components(table, "editor_agent", "game_agent"),
            (Names{"editor_agent.", "editor_agent.a", "game_agent.d"}));
  EXPECT_EQ(collect_missing_components(table, "editor_agent", std::nullopt), (Names{"editor_agent.", "editor_agent.a"}));
  EXPECT_TRUE(collect_missing_components(table, std::nullopt, std::nullopt).empty());
}

TEST(NeighbourSelections, ApproximatedOrSkippedPortItems) {
  const std::vector<nlohmann::json> items = {
      {{"status", "skipped"}, {"unity_path", "Assets/A.prefab"}, {"note", "no match"}},
      {{"status", "ported"}, {"unity_path", "Assets/B.prefab"}},
      {{"status", "Approximated"}, {"unity_path", "Assets/C.prefab"}},
      {{"status", "skipped "}, {"unity_path", "Assets/D.prefab"}},
      {{"status", {"skipped"}}, {"unity_path", "Assets/E.prefab"}},
      "skipped",
      {{"status", "approximated"}, {"note", "nameless"}},
      {{"status", "approximated"}, {"id", "item-7"}},
  };
  EXPECT_TRUE(approximated_or_skipped_lines(items, 0).empty());
  EXPECT_EQ(approximated_or_skipped_lines(items, 1), (Names{"- Assets/A.prefab: no match"}));
  for (std::size_t limit : {2u, 200u}) {
    EXPECT_EQ(approximated_or_skipped_lines(items, limit), (Names{"- Assets/A.prefab: no match", "- item-7: "}));
  }
}

TEST(NeighbourSelections, PlaytestReportsOfOneSession) {
  const std::vector<nlohmann::json> reports = {
      {{"sessionId", "abc"}, {"n", 1}}, {{"sessionId", " abc"}, {"n", 2}}, {{"sessionId", "abc\n"}, {"n", 3}},
      {{"sessionId", "ABC"}, {"n", 4}}, {{"sessionId", "abc1"}, {"n", 5}}, {{"sessionId", 7}, {"n", 6}},
      {{"sessionId", ""}, {"n", 7}},    {{"sessionId", "  "}, {"n", 8}},   nlohmann::json::array({"abc"}),
  };
  const auto numbers = [&](std::string_view id) {
    std::vector<int> found;
    for (const auto& report : playtest_reports_of_session(reports, id)) {
      EXPECT_EQ(&report.get(), &reports[static_cast<std::size_t>(report.get()["n"].get<int>() - 1)]) << "no copies";
      found.push_back(report.get()["n"].get<int>());
    }
    return found;
  };
  EXPECT_EQ(numbers("abc"), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(numbers(" abc").empty());
  EXPECT_TRUE(numbers("").empty());
}

TEST(NeighbourSelections, BlenderImportTextsKeepThePathAsGiven) {
  EXPECT_EQ(blender_import_not_found_text(" res://a.fbx"), "blender_import_not_found:  res://a.fbx is not a file in this game.");
  EXPECT_EQ(blender_import_outside_project_text("/tmp/b.fbx"),
            "blender_import_outside_project: /tmp/b.fbx is outside this game's folder. Blender imports only files "
            "inside the game, so the game keeps every file its models are made from: copy the file into the game "
            "(for example under res://assets/) and import it from there.");
}

}  // namespace
}  // namespace quillory::stage_host
