// The field-list readers and writers of command values, on the records that stay with the
// command core: argument records, stored records and the enumerations at the boundary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/command_args.h"
#include "dispatch/command_records.h"

namespace quillory::dispatch {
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

TEST(CommandRecords, DefaultsFillMissingKeysAndUnknownKeysAreIgnored) {
  PluginInstallRequest request = read_ok<PluginInstallRequest>(
      {{"publisher", "p"}, {"slug", "s"}, {"name", "n"}, {"version", "1"}, {"releaseId", 7}, {"unknown", 5}});
  EXPECT_EQ(request, (PluginInstallRequest{.publisher = "p", .slug = "s", .name = "n", .version = "1", .release_id = 7}));
  EXPECT_EQ(read_ok<LaunchPlanExpected>(json::object()).text, "");
}

TEST(CommandRecords, RecordFailuresNameTheFieldAndTheKinds) {
  EXPECT_EQ(failure_of<PluginInstallRequest>(json::object()), "missing field `publisher`");
  EXPECT_EQ(failure_of<PluginInstallRequest>("p"), "invalid type: string \"p\", expected struct PluginInstallRequest");
  // A field with a default does not take null.
  EXPECT_EQ(failure_of<PluginInstallRequest>(
                {{"publisher", "p"}, {"slug", "s"}, {"name", "n"}, {"version", "1"}, {"releaseId", 1}, {"anyway", nullptr}}),
            "invalid type: null, expected a boolean");
  EXPECT_EQ(failure_of<PluginInstallRequest>(
                {{"publisher", "p"}, {"slug", "s"}, {"name", "n"}, {"version", "1"}, {"releaseId", 1.5}}),
            "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(failure_of<PluginInstallRequest>({{"publisher", "p"},
                                              {"slug", "s"},
                                              {"name", "n"},
                                              {"version", "1"},
                                              {"releaseId", 1},
                                              {"addons", {{{"name", 1}}}}}),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_ok<TabRunEnd>({{"reason", "exit"}, {"code", -1}}).code, -1);
  EXPECT_EQ(failure_of<std::vector<TabRunLine>>({{{"text", "a"}}, "b"}),
            "invalid type: string \"b\", expected struct TabRunLine");
  EXPECT_EQ(failure_of<AppWindowScreen>("start"), "unknown variant `start`, expected one of `ship`, `chat`, `home`");
  // A defaulted list refuses null in the list's own words; a found string is shown escaped.
  EXPECT_EQ(failure_of<PluginInstallRequest>(
                {{"publisher", "p"}, {"slug", "s"}, {"name", "n"}, {"version", "1"}, {"releaseId", 1}, {"addons", nullptr}}),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(failure_of<PluginInstallRequest>({{"publisher", "p"},
                                              {"slug", "s"},
                                              {"name", "n"},
                                              {"version", "1"},
                                              {"releaseId", "say \"7\"\t"}}),
            "invalid type: string \"say \\\"7\\\"\\t\", expected u64");
  // Records and lists nested in an argument go through the same reader.
  EXPECT_EQ(failure_of<std::vector<TabRunEnd>>({{{"reason", "exit"}, {"code", 1.5}}}),
            "invalid type: floating point `1.5`, expected i64");
}

TEST(CommandRecords, RecordArgumentsUseTheArgumentErrors) {
  CommandCall call = json_call("plugin_install", {{"plugin", "p"}});
  EXPECT_EQ(read_argument<PluginInstallRequest>(call, "plugin").error().text(),
            "invalid args `plugin` for command `plugin_install`: invalid type: string \"p\", expected struct "
            "PluginInstallRequest");
  CommandCall missing = json_call("plugin_install", json::object());
  EXPECT_EQ(read_argument<PluginInstallRequest>(missing, "plugin").error().text(),
            "invalid args `plugin` for command `plugin_install`: command plugin_install missing required key plugin");
  CommandCall no_end = json_call("web_play_output", {{"ended", nullptr}});
  EXPECT_EQ(read_argument<std::optional<TabRunEnd>>(no_end, "ended").value(), std::nullopt);
  CommandCall screen = json_call("show_app_window", {{"screen", "chat"}});
  EXPECT_EQ(read_argument<AppWindowScreen>(screen, "screen").value(), AppWindowScreen::chat);
}

TEST(CommandRecords, TextReadersRefuseRepeatedKeys) {
  EXPECT_EQ(read_json_text<TabRunEnd>(R"({"reason":"exit","reason":"crash"})").error().text(),
            "duplicate field `reason`");
  auto end = read_json_text<TabRunEnd>(R"({"reason":"exit","extra":[1]})");
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, (TabRunEnd{"exit", std::nullopt}));
}

TEST(CommandRecords, StoredRecordsAreRead) {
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
}

TEST(CommandRecords, WritersKeepFieldOrderAndTheirAbsentForms) {
  EXPECT_EQ(write_json(SteamworksActions{1, 2, 3, 4}).dump(), R"({"adds":1,"deletes":2,"purchases":3,"gifts":4})");
  // Optional fields without a value are left out of records that do not ask for null.
  EXPECT_EQ(write_json(TabRunEnd{"exit", std::nullopt}).dump(), R"({"reason":"exit"})");

  EXPECT_EQ(enum_text(DownloadPauseReason::drive_missing), "drive_missing");
  EXPECT_EQ(enum_text(DownloadPausedBy::system), "system");

  EXPECT_EQ(write_path_text("/games/caf\xc3\xa9").value(), "/games/café");
  EXPECT_EQ(write_path_text("/games/\xff").error().text(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace quillory::dispatch
