#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "director/action_lines.h"

namespace quillory::director {
namespace {

std::string parse_error(const std::string& reply) {
  auto parsed = parse_coordinator_action_line(reply);
  return parsed ? "ok" : parsed.error().text();
}

const std::string kAction = R"(QUILLORY_ASSET_ACTION:{"type":"publish_asset","publicationId":"p1"})";

TEST(CoordinatorActionLines, Table) {
  auto one = parse_coordinator_action_line("Done.\n" + kAction);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->visible_text, "Done.");
  ASSERT_EQ(one->asset_actions.size(), 1u);
  EXPECT_EQ(one->asset_actions[0].publication_id, "p1");

  auto crlf = parse_coordinator_action_line("  First\r\n" + kAction + "  \r\nmid\rline\r\n\r\n");
  ASSERT_TRUE(crlf) << crlf.error().text();
  EXPECT_EQ(crlf->visible_text, "First\nmid\rline");

  auto two = parse_coordinator_action_line(
      "ok\n" + kAction + "\nQUILLORY_ASSET_ACTION:{\"type\":\"other\",\"publicationId\":\"p2\"}");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->asset_actions[1].publication_id, "p2");
  EXPECT_EQ(check_asset_actions(*two, true).error().text(), "local_director_action_not_allowed");
  EXPECT_EQ(check_asset_actions(*one, false).error().text(), "local_director_asset_authority_missing");
  EXPECT_TRUE(check_asset_actions(*one, true));

  struct Case {
    std::string reply;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"a\n" + kAction + "\n" + kAction, "local_director_duplicate_action"},
      {"a\n" + kAction + "\n" + kAction + "\nQUILLORY_STAGE_ACTION:x", "local_director_duplicate_action"},
      {kAction + "\n\n  \n" + kAction.substr(0, kAction.size() - 3) + "p2\"}", "local_director_visible_response_missing"},
      {"", "local_director_visible_response_missing"},
      {"QUILLORY_ASSET_ACTION:", "local_director_asset_action_invalid"},
      {"x\nQUILLORY_ASSET_ACTION:{\"type\":\"publish_asset\"}", "local_director_asset_action_invalid"},
      {"x\nQUILLORY_ASSET_ACTION:{\"type\":\"a\",\"publicationId\":\"p\",\"more\":1}", "local_director_asset_action_invalid"},
      {"x\n" + kAction + " trailing", "local_director_asset_action_invalid"},
      {"QUILLORY_STAGE_ACTION:", "local_director_action_not_allowed"},
      {"x\n" + kAction + "   ", "ok"},
      {"QUILLORY_STAGE_ACTION", "ok"},
      {"  " + kAction, "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.reply), c.code) << c.reply;
}

TEST(AddedNames, Table) {
  EXPECT_EQ(list_added_names({"b", "a", "Bad!", "a"}, {"b"}), std::optional<std::string>("a,unknown"));
  EXPECT_EQ(list_added_names({"b"}, {"b", "c"}), std::nullopt);
  EXPECT_EQ(list_added_names({std::string(65, 'a'), "z.y_x"}, {}), std::optional<std::string>("unknown,z.y_x"));
}

}  // namespace
}  // namespace quillory::director
