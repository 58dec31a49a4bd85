// The dock's ask and the template records read at the command boundary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/command_args.h"
#include "tuning/command_records.h"

namespace quillory::tuning {
namespace {

using dispatch::read_json;
using dispatch::write_json;
using nlohmann::json;

template <class T>
std::string failure_of(const json& value) {
  auto read = read_json<T>(value);
  return read ? "(read)" : read.error().text();
}

TEST(TuningRecords, DockAskFillsItsDefaults) {
  auto ask = read_json<DockAsk>({{"sessionId", "s1"}, {"unknown", 5}});
  ASSERT_TRUE(ask) << ask.error().text();
  EXPECT_EQ(*ask, DockAsk{.session_id = "s1"});

  auto full = read_json<DockAsk>(json::parse(R"({
    "sessionId": "s2", "show": true, "draft": "hi", "context": {"a": 1}, "run": null,
    "turn": {"message": "make it red", "turnKind": "build",
             "videoRun": {"kind": "devlog", "projectFolder": "/games/a"}}})"));
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_TRUE(full->show);
  EXPECT_EQ(full->draft, "hi");
  EXPECT_EQ(full->context, json({{"a", 1}}));
  EXPECT_EQ(full->run, std::nullopt);
  ASSERT_TRUE(full->turn);
  EXPECT_EQ(full->turn->attachments, std::vector<std::string>{});
  EXPECT_EQ(full->turn->turn_kind, TurnKind::build);
  EXPECT_EQ(full->turn->video_run, (DockAskVideoRun{"/games/a", "devlog"}));
}

TEST(TuningRecords, FailuresNameTheFieldAndTheKinds) {
  EXPECT_EQ(failure_of<DockAsk>(json::object()), "missing field `sessionId`");
  EXPECT_EQ(failure_of<DockAsk>("s1"), "invalid type: string \"s1\", expected struct DockAsk");
  EXPECT_EQ(failure_of<DockAsk>({{"sessionId", "s"}, {"show", nullptr}}), "invalid type: null, expected a boolean");
  EXPECT_EQ(failure_of<DockAskTurn>({{"message", "m"}, {"turnKind", "plan"}}),
            "unknown variant `plan`, expected `ask` or `build`");
  EXPECT_EQ(failure_of<TemplateCreateRequest>(
                {{"id", "t"}, {"name", "n"}, {"version", "1"}, {"sha256", "00"}, {"archivePath", "/a.zip"}}),
            "missing field `worldKind`");

  dispatch::CommandCall call;
  call.command = "ask_dock";
  call.body.value = json{{"ask", "s1"}};
  EXPECT_EQ(dispatch::read_argument<DockAsk>(call, "ask").error().text(),
            "invalid args `ask` for command `ask_dock`: invalid type: string \"s1\", expected struct DockAsk");
}

TEST(TuningRecords, DockAskReadsItsArrayForm) {
  struct Case {
    const char* text;
    std::string expected;  // "(read)" or the failure
  };
  for (const Case& c : std::vector<Case>{
           {R"(["s1"])", "(read)"},
           {R"(["s1", true, null, {"a": 1}, "d", [1]])", "(read)"},
           {R"([])", "invalid length 0, expected struct DockAsk with 6 elements"},
           {R"(["s1", true, null, null, null, null, 7])", "invalid length 7, expected struct DockAsk with 6 elements"},
           {R"(["s1", null])", "invalid type: null, expected a boolean"},
           {R"([null])", "invalid type: null, expected a string"},
       }) {
    EXPECT_EQ(failure_of<DockAsk>(json::parse(c.text)), c.expected) << c.text;
  }
  EXPECT_EQ(*read_json<DockAsk>(json::parse(R"(["s1"])")), DockAsk{.session_id = "s1"});
  auto full = read_json<DockAsk>(json::parse(R"(["s1", true, {"message": "m"}, {"a": 1}, "d", [1]])"));
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(*full, (DockAsk{"s1", true, DockAskTurn{.message = "m"}, json{{"a", 1}}, "d", json::array({1})}));

  EXPECT_EQ(*read_json<DockAskVideoRun>(json::parse(R"(["/games/a", "devlog"])")), (DockAskVideoRun{"/games/a", "devlog"}));
  EXPECT_EQ(failure_of<DockAskVideoRun>(json::parse(R"(["/games/a"])")),
            "invalid length 1, expected struct DockAskVideoRun with 2 elements");
  EXPECT_EQ(failure_of<DockAskVideoRun>(json::parse(R"(["/games/a", "devlog", "x"])")),
            "invalid length 3, expected struct DockAskVideoRun with 2 elements");
}

TEST(TuningRecords, DockAskObjectFormDefaultsAndRefusals) {
  // Null optional fields read as absent; an unknown key is skipped.
  auto nulls = read_json<DockAsk>(
      json{{"sessionId", "s"}, {"draft", nullptr}, {"turn", nullptr}, {"context", nullptr}, {"run", nullptr}, {"x", 1}});
  ASSERT_TRUE(nulls) << nulls.error().text();
  EXPECT_EQ(*nulls, DockAsk{.session_id = "s"});
  auto repeated = dispatch::read_json_text<DockAsk>(R"({"sessionId":"s","draft":"a","draft":"b"})");
  ASSERT_FALSE(repeated);
  EXPECT_TRUE(repeated.error().text().starts_with("duplicate field `draft`")) << repeated.error().text();
  EXPECT_EQ(failure_of<DockAskVideoRun>({{"projectFolder", "/g"}}), "missing field `kind`");

  // The failure names the argument and the command.
  dispatch::CommandCall call;
  call.command = "ask_dock";
  call.body.value = json{{"ask", json::array()}};
  EXPECT_EQ(dispatch::read_argument<DockAsk>(call, "ask").error().text(),
            "invalid args `ask` for command `ask_dock`: invalid length 0, expected struct DockAsk with 6 elements");
}

TEST(TuningRecords, DockAskIsWrittenWithEveryKey) {
  EXPECT_EQ(write_json(DockAsk{.session_id = "s"}).dump(),
            R"({"sessionId":"s","show":false,"turn":null,"context":null,"draft":null,"run":null})");
  DockAskTurn turn{.message = "m", .video_run = DockAskVideoRun{"/g", "devlog"}};
  EXPECT_EQ(write_json(turn).dump(),
            R"({"message":"m","attachments":[],"turnKind":null,"videoRun":{"projectFolder":"/g","kind":"devlog"}})");
}

TEST(TuningRecords, DockTurnIsWrittenWithAllFourKeys) {
  DockAskTurn turn{.message = "m"};
  EXPECT_EQ(write_json(turn).dump(), R"({"message":"m","attachments":[],"turnKind":null,"videoRun":null})");
  turn.turn_kind = TurnKind::ask;
  EXPECT_EQ(write_json(turn).dump(), R"({"message":"m","attachments":[],"turnKind":"ask","videoRun":null})");
}

}  // namespace
}  // namespace quillory::tuning
