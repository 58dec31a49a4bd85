// The structured command arguments, the enumerations at the command boundary and the records
// read from files, settings and service answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/command_args.h"
#include "lib/command_records.h"

namespace quillory::lib {
namespace {

using nlohmann::json;

template <class T>
std::string failure_of(const json& value) {
  auto read = read_json<T>(value);
  return read ? "(read)" : read.error().text();
}

template <class T>
T read_ok(const json& value) {
  auto read = read_json<T>(value);
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().text());
  return read ? *read : T{};
}

CommandCall json_call(std::string command, json arguments) {
  CommandCall call;
  call.command = std::move(command);
  call.body.value = std::move(arguments);
  return call;
}

TEST(CommandRecords, DockAskFillsItsDefaults) {
  DockAsk ask = read_ok<DockAsk>({{"sessionId", "s1"}, {"unknown", 5}});
  EXPECT_EQ(ask, DockAsk{.session_id = "s1"});

  DockAsk full = read_ok<DockAsk>(json::parse(R"({
    "sessionId": "s2", "show": true, "draft": "hi", "context": {"a": 1}, "run": null,
    "turn": {"message": "make it red", "turnKind": "build",
             "videoRun": {"kind": "devlog", "projectFolder": "/games/a"}}})"));
  EXPECT_TRUE(full.show);
  EXPECT_EQ(full.draft, "hi");
  EXPECT_EQ(full.context, json({{"a", 1}}));
  EXPECT_EQ(full.run, std::nullopt);
  ASSERT_TRUE(full.turn);
  EXPECT_EQ(full.turn->attachments, std::vector<std::string>{});
  EXPECT_EQ(full.turn->turn_kind, TurnKind::build);
  EXPECT_EQ(full.turn->video_run, (DockAskVideoRun{"devlog", "/games/a"}));
}

TEST(CommandRecords, RecordFailuresNameTheFieldAndTheKinds) {
  EXPECT_EQ(failure_of<DockAsk>(json::object()), "missing field `sessionId`");
  EXPECT_EQ(failure_of<DockAsk>("s1"), "invalid type: string \"s1\", expected struct DockAsk");
  // A field with a default does not take null.
  EXPECT_EQ(failure_of<DockAsk>({{"sessionId", "s"}, {"show", nullptr}}), "invalid type: null, expected a boolean");
  EXPECT_EQ(failure_of<DockAskTurn>({{"message", "m"}, {"turnKind", "plan"}}),
            "unknown variant `plan`, expected `ask` or `build`");
  EXPECT_EQ(failure_of<DockAsk>({{"sessionId", "s"}, {"turn", {{"message", 1}}}}),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_ok<TabRunEnd>({{"reason", "exit"}, {"code", -1}}).code, -1);
  EXPECT_EQ(failure_of<KnownMessage>({{"id", "m"}, {"revision", -1}}), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(failure_of<PluginInstallRequest>(
                {{"publisher", "p"}, {"slug", "s"}, {"name", "n"}, {"version", "1"}, {"releaseId", 1.5}}),
            "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(failure_of<TemplateCreateRequest>(
                {{"id", "t"}, {"name", "n"}, {"version", "1"}, {"sha256", "00"}, {"archivePath", "/a.zip"}}),
            "missing field `worldKind`");
  EXPECT_EQ(failure_of<std::vector<TabRunLine>>({{{"text", "a"}}, "b"}),
            "invalid type: string \"b\", expected struct TabRunLine");
}

TEST(CommandRecords, RecordArgumentsUseTheArgumentErrors) {
  CommandCall call = json_call("ask_dock", {{"ask", "s1"}});
  EXPECT_EQ(read_argument<DockAsk>(call, "ask").error().text(),
            "invalid args `ask` for command `ask_dock`: invalid type: string \"s1\", expected struct DockAsk");
  CommandCall missing = json_call("ask_dock", json::object());
  EXPECT_EQ(read_argument<DockAsk>(missing, "ask").error().text(),
            "invalid args `ask` for command `ask_dock`: command ask_dock missing required key ask");

  CommandCall snapshot = json_call("app_snapshot", {{"messagesAfter", nullptr}});
  EXPECT_EQ(read_argument<std::optional<MessagesAfter>>(snapshot, "messagesAfter").value(), std::nullopt);
  CommandCall known = json_call("app_snapshot", {{"messagesAfter", {{"known", {{{"id", "m1"}, {"revision", 3}}}}}}});
  EXPECT_EQ(read_argument<std::optional<MessagesAfter>>(known, "messagesAfter").value(),
            (MessagesAfter{std::nullopt, {KnownMessage{"m1", 3}}}));

  CommandCall check = json_call("check_local_update", {{"source", "startup"}});
  EXPECT_EQ(read_argument<UpdateCheckSource>(check, "source").error().text(),
            "invalid args `source` for command `check_local_update`: unknown variant `startup`, expected one of "
            "`launch`, `foreground`, `while_open`, `menu`, `card`, `required`");
  CommandCall good = json_call("check_local_update", {{"source", "while_open"}});
  EXPECT_EQ(read_argument<UpdateCheckSource>(good, "source").value(), UpdateCheckSource::while_open);
  CommandCall no_trigger = json_call("install_local_update", json::object());
  EXPECT_EQ(read_argument<std::optional<UpdateTrigger>>(no_trigger, "trigger").value(), std::nullopt);
}

TEST(CommandRecords, TextReadersRefuseRepeatedKeys) {
  EXPECT_EQ(read_json_text<ItchioPage>(R"({"url":"u","target":"t","title":"a","title":"b"})").error().text(),
            "duplicate field `title`");
  auto page = read_json_text<ItchioPage>(R"({"url":"u","target":"t","title":"a","extra":[1]})");
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, (ItchioPage{"u", "t", "a"}));
}

TEST(CommandRecords, StoredRecordsAreRead) {
  auto ask = read_json_text<FileDialogAsk>(
      R"({"kind":"open","title":"Pick","filters":[["Images",["png","jpg"]]],"canCreateDirectories":false})");
  ASSERT_TRUE(ask) << ask.error().text();
  EXPECT_EQ(ask->filters, (std::vector<FileDialogFilter>{{"Images", {"png", "jpg"}}}));
  EXPECT_EQ(ask->default_path, std::nullopt);
  EXPECT_EQ(read_json_text<FileDialogAsk>(R"({"kind":"open","filters":[["Images"]],"canCreateDirectories":true})")
                .error()
                .text(),
            "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(write_json(*ask).dump(),
            R"({"kind":"open","title":"Pick","filters":[["Images",["png","jpg"]]],"canCreateDirectories":false})");

  auto cache = read_json_text<SteamworksCache>(
      R"({"days":{"2026-01-02":{"adds":3,"deletes":0,"purchases":1,"gifts":0}},"countries":{}})");
  ASSERT_TRUE(cache) << cache.error().text();
  EXPECT_EQ(cache->days.at("2026-01-02"), (SteamworksActions{3, 0, 1, 0}));
  EXPECT_EQ(read_json_text<SteamworksCache>(R"({"days":[],"countries":{}})").error().text(),
            "invalid type: sequence, expected a map");

  auto connection = read_json_text<McpConnection>(
      R"({"accessToken":"a","clientId":"c","tokenEndpoint":"t","resource":"r","connectedAt":1700000000})");
  ASSERT_TRUE(connection) << connection.error().text();
  EXPECT_EQ(connection->expires_at, std::nullopt);
  EXPECT_EQ(read_json_text<std::vector<UpdateInstallPress>>(R"([{"fromVersion":"3.7.7","toVersion":null}])").value(),
            (std::vector<UpdateInstallPress>{{std::nullopt, "3.7.7", std::nullopt}}));
  EXPECT_EQ(read_json_text<InstallPageAnswer>("{}").value().skip_page, std::nullopt);
}

TEST(CommandRecords, WritersKeepFieldOrderAndTheirAbsentForms) {
  DockAskTurn turn{.message = "m"};
  EXPECT_EQ(write_json(turn).dump(), R"({"message":"m","attachments":[],"turnKind":null,"videoRun":null})");
  turn.turn_kind = TurnKind::ask;
  EXPECT_EQ(write_json(turn).dump(), R"({"message":"m","attachments":[],"turnKind":"ask","videoRun":null})");
  EXPECT_EQ(write_json(SteamworksActions{1, 2, 3, 4}).dump(), R"({"adds":1,"deletes":2,"purchases":3,"gifts":4})");
  EXPECT_EQ(write_json(SignInCancelAnswer{"att_1", SignInCancelDisposition::not_found}).dump(),
            R"({"attemptId":"att_1","disposition":"notFound"})");
  // Optional fields without a value are left out of records that do not ask for null.
  EXPECT_EQ(write_json(TabRunEnd{"exit", std::nullopt}).dump(), R"({"reason":"exit"})");

  EXPECT_EQ(enum_text(DownloadPauseReason::drive_missing), "drive_missing");
  EXPECT_EQ(enum_text(DownloadPausedBy::system), "system");
  EXPECT_EQ(enum_text(CompatibilitySeverity::inspect_only), "inspect_only");
  EXPECT_EQ(enum_text(ClaudeCodeRefusal::org_not_allowed), "org_not_allowed");
  EXPECT_EQ(enum_text(SignInCancelDisposition::not_cancellable), "notCancellable");
  EXPECT_EQ(enum_text(SignInCancelDisposition::already_settled), "alreadySettled");

  EXPECT_EQ(write_path_text("/games/caf\xc3\xa9").value(), "/games/café");
  EXPECT_EQ(write_path_text("/games/\xff").error().text(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace quillory::lib
