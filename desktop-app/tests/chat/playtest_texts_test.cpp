// The survey document, its prompt, reproduction folders, tick clocks and attachment JSON.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "chat/playtest_texts.h"
#include "support/mkdtemp_folder.h"

namespace quillory::chat {
namespace {

using nlohmann::json;

TEST(PlaytestTextsTest, SurveyDocumentListsAnswersCountsRatingsAndOtherAnswers) {
  const std::string question = "How fun was it?";
  const std::vector<json> reports = {
      {{"tester", "Ana"},
       {"survey", json::array({{{"text", " How fun was it? "}, {"answer", 4}, {"kind", "scale"}},
                               {{"text", "Favourite level"}, {"answer", " the cave "}, {"kind", "text"}}})}},
      {{"survey", json::array({{{"text", "How fun was it?"}, {"answer", 5}, {"kind", "scale"}}})}},
      {{"tester", "Bo"}, {"survey", json::array({{{"text", "Other"}, {"answer", 1}}})}},
      {{"tester", "Cy"}, {"survey", json::array({{{"text", "How fun was it?"}, {"answer", "  "}, {"kind", "scale"}}})}},
  };
  const auto result = survey_answers_markdown("Cave Run", question, reports);
  EXPECT_EQ(result.testers, 2u);
  EXPECT_EQ(result.document,
            "# Playtest survey: Cave Run\n\nAfter playtesting Cave Run, testers were asked:\n\n> How fun was it?\n\n"
            "2 testers answered it.\n"
            "Ratings from 1 (not at all) to 5 (very): 1 x0, 2 x0, 3 x0, 4 x1, 5 x1. Average 4.5.\n"
            "\n## Each tester's answer\n\n"
            "- Ana: 4\n  Their other answers:\n    - \"Favourite level\": \"the cave\"\n"
            "- A tester: 5\n");

  const auto uncounted = survey_answers_markdown(
      "G", "Q", {{{"tester", "Di"}, {"survey", json::array({{{"text", "Q"}, {"answer", 7}, {"kind", "scale"}}})}}});
  EXPECT_EQ(uncounted.document,
            "# Playtest survey: G\n\nAfter playtesting G, testers were asked:\n\n> Q\n\n1 tester answered it.\n"
            "\n## Each tester's answer\n\n- Di: 7\n");
}

TEST(PlaytestTextsTest, PromptCutsTheQuestionAndNamesTheCount) {
  const std::string question(200, 'q');
  const auto prompt = survey_turn_prompt("G", question, 1);
  EXPECT_EQ(prompt.rfind("1 tester answered \"" + std::string(160, 'q') + "\" after playtesting G. Their answers", 0), 0u);
  EXPECT_TRUE(prompt.ends_with("Wait for my go before you build it."));
  EXPECT_EQ(survey_answer_text(json(3.5)), "3.5");
  EXPECT_EQ(survey_answer_text(json(" yes ")), "\"yes\"");
  EXPECT_EQ(survey_answer_text(json(nullptr)), std::nullopt);
}

TEST(PlaytestTextsTest, ReproductionNamesAndTickClocks) {
  EXPECT_EQ(playtest_reproduce_name("/s", "ses 1", "boss fight #2", 5), "/s/playtest-reproduce/ses_1/boss_fight__2");
  EXPECT_EQ(playtest_reproduce_name("/s", "s", std::nullopt, 840), "/s/playtest-reproduce/s/tick-840");
  EXPECT_EQ(playtest_reproduce_name("/s", "é", std::nullopt, std::nullopt), "/s/playtest-reproduce/_/error");
  struct Case {
    std::uint64_t ticks, rate;
    const char* text;
  };
  for (const auto& c : {Case{3000, 60, "0:50"}, Case{3000, 0, "50:00"}, Case{420, 60, "0:07"}, Case{750, 1, "12:30"},
                        Case{7500, 1, "125:00"}})
    EXPECT_EQ(format_tick_clock(c.ticks, c.rate), c.text);
}

TEST(PlaytestTextsTest, AttachmentJsonReadsTheFileSize) {
  const auto folder = test_support::make_temp_folder("quillory-playtest-texts-");
  std::ofstream(folder / "log.txt") << "12345";
  auto made = attachment_json_for_file((folder / "log.txt").string(), "text");
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ((*made)["byteLength"], 5);
  EXPECT_EQ((*made)["displayName"], "log.txt");
  auto missing = attachment_json_for_file((folder / "gone.txt").string(), "text");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "playtest_fix_stage_failed");
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::chat

#include "chat/snapshot_fixture.h"

namespace quillory::chat {
namespace {

namespace fs = std::filesystem;

class ChatPlaytestLinksTest : public testing::SnapshotTest {};

TEST_F(ChatPlaytestLinksTest, LinksOfTheChatAndOfOtherChatsOfTheSameGame) {
  const auto own = make_chat("game");
  const auto root = testing::must(path_policy::open_project_root(own.folder_path));
  const auto same_game = testing::must(local_state::insert_chat_row(db(), "again", own.folder_path, root.identity(),
                                                                    std::nullopt));
  const auto other_game = make_chat("other");
  const auto gone_game = make_chat("gone");
  fs::remove_all(gone_game.folder_path);
  std::ofstream(support_ / "playtest-links.json")
      << nlohmann::json{{"play_1", own.id}, {"play_2", same_game.id}, {"play_3", other_game.id},
                        {"play_4", "no-such-chat"}, {"play_5", gone_game.id}, {"play_6", 7}}
             .dump();
  using Packs = std::set<std::string>;
  EXPECT_EQ(chat_playtest_links(support_, db_path_, own.folder_path, own.id), (Packs{"play_1", "play_2"}));
  EXPECT_EQ(chat_playtest_links(support_, db_path_, own.folder_path + "/", same_game.id), (Packs{"play_1", "play_2"}));
  EXPECT_EQ(chat_playtest_links(support_, folder_ / "missing" / "state.sqlite3", own.folder_path, own.id),
            (Packs{"play_1"}))
      << "without the database only the chat's own links count";
  fs::remove(support_ / "playtest-links.json");
  EXPECT_TRUE(chat_playtest_links(support_, db_path_, own.folder_path, own.id).empty());
}

}  // namespace
}  // namespace quillory::chat
