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
  EXPECT_EQ(full->turn->video_run, (DockAskVideoRun{"devlog", "/games/a"}));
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

TEST(TuningRecords, DockTurnIsWrittenWithAllFourKeys) {
  DockAskTurn turn{.message = "m"};
  EXPECT_EQ(write_json(turn).dump(), R"({"message":"m","attachments":[],"turnKind":null,"videoRun":null})");
  turn.turn_kind = TurnKind::ask;
  EXPECT_EQ(write_json(turn).dump(), R"({"message":"m","attachments":[],"turnKind":"ask","videoRun":null})");
}

}  // namespace
}  // namespace quillory::tuning
