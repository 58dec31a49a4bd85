// The command table and the argument readers: every argument form with a good value, a missing
// key and a wrong value, and the failure texts byte for byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/command_args.h"
#include "dispatch/command_table.h"

namespace quillory::dispatch {
namespace {

using nlohmann::json;

CommandCall json_call(std::string command, json arguments) {
  CommandCall call;
  call.command = std::move(command);
  call.body.value = std::move(arguments);
  call.window_label = "main";
  call.webview_label = "main";
  return call;
}

CommandCall bytes_call(std::string command) {
  CommandCall call = json_call(std::move(command), json::object());
  call.body.value = std::vector<std::uint8_t>{1, 2, 3};
  return call;
}

template <class T>
std::string failure_of(const CommandCall& call, std::string_view key) {
  auto read = read_argument<T>(call, key);
  if (read) return "(read)";
  return read.error().text();
}

template <class T>
T value_of(const CommandCall& call, std::string_view key) {
  auto read = read_argument<T>(call, key);
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().text());
  return read ? *read : T{};
}

std::string wrapped(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string missing(std::string_view command, std::string_view key) {
  return wrapped(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
}

TEST(CommandTable, HoldsEveryCommandOnceWithItsKind) {
  EXPECT_EQ(kCommandCount, 511u);
  std::size_t sync = 0;
  for (const CommandSpec& spec : kCommandTable) {
    if (spec.kind == CommandKind::sync) ++sync;
    EXPECT_EQ(find_command(spec.name), std::optional<std::size_t>(static_cast<std::size_t>(&spec - kCommandTable))) << spec.name;
  }
  EXPECT_EQ(sync, 69u);
  EXPECT_EQ(kCommandCount - sync, 442u);
}

TEST(CommandTable, NamesMatchOnlyExactly) {
  EXPECT_TRUE(find_command("clock_status"));
  for (std::string_view name : {"Clock_status", "CLOCK_STATUS", "clock_status ", " clock_status", "clock_statu",
                                "clock_sta", "abcdefg", "abcdefghijklmnopqrstuvwxyzabcdefghijkl", "",
                                "set_developer_settinG"}) {
    EXPECT_FALSE(find_command(name)) << "'" << name << "'";
  }
  // The shortest and longest names are found, a 7- or 38-byte name never is.
  EXPECT_TRUE(find_command("ask_dock"));
  EXPECT_TRUE(find_command("version_control_initialize_submodules"));
  EXPECT_FALSE(find_command(std::string_view("ask_doc")));
  EXPECT_FALSE(find_command("version_control_initialize_submodulesx"));
  // A name with an embedded NUL is not another name's prefix.
  EXPECT_FALSE(find_command(std::string_view("ask_dock\0", 9)));
}

TEST(CommandTable, SyncEntriesCarryTheirArgumentsInParameterOrder) {
  const CommandSpec& show = kCommandTable[command_index("show_app_window")];
  ASSERT_EQ(show.args.size(), 6u);
  EXPECT_EQ(show.args[0].key, "app");
  EXPECT_EQ(show.args[0].form, ArgForm::app_handle);
  EXPECT_EQ(show.args[2].key, "screen");
  EXPECT_EQ(show.args[2].form, ArgForm::screen_choice);
  // `state` is an ordinary text argument where the parameter is text.
  const CommandSpec& answer = kCommandTable[command_index("steam_page_answer")];
  ASSERT_EQ(answer.args.size(), 4u);
  EXPECT_EQ(answer.args[1].key, "state");
  EXPECT_EQ(answer.args[1].form, ArgForm::text);
  EXPECT_EQ(kCommandTable[command_index("video_studio_render_finished")].args.size(), 10u);
  EXPECT_EQ(kCommandTable[command_index("clock_status")].answer, AnswerForm::clock_record);
  EXPECT_TRUE(kCommandTable[command_index("start_preview")].args.empty());
  EXPECT_EQ(kCommandTable[command_index("start_preview")].kind, CommandKind::async);
}

// ---- JSON forms ----

TEST(CommandArgs, TextForms) {
  const char* name = "read_turn_result";
  EXPECT_EQ(value_of<std::string>(json_call(name, {{"chatId", "chat_1"}, {"extra", 1}}), "chatId"), "chat_1");
  EXPECT_EQ(failure_of<std::string>(json_call(name, json::object()), "chatId"),
            "invalid args `chatId` for command `read_turn_result`: command read_turn_result missing required key chatId");
  EXPECT_EQ(failure_of<std::string>(json_call(name, {{"chatId", nullptr}}), "chatId"),
            wrapped(name, "chatId", "invalid type: null, expected a string"));
  EXPECT_EQ(failure_of<std::string>(json_call(name, {{"chatId", 5}}), "chatId"),
            wrapped(name, "chatId", "invalid type: integer `5`, expected a string"));
  EXPECT_EQ(failure_of<std::string>(json_call(name, {{"chatId", json::array()}}), "chatId"),
            wrapped(name, "chatId", "invalid type: sequence, expected a string"));

  using OptionalText = std::optional<std::string>;
  EXPECT_EQ(value_of<OptionalText>(json_call(name, {{"source", "bar"}}), "source"), "bar");
  EXPECT_EQ(value_of<OptionalText>(json_call(name, json::object()), "source"), std::nullopt);
  EXPECT_EQ(value_of<OptionalText>(json_call(name, {{"source", nullptr}}), "source"), std::nullopt);
  EXPECT_EQ(failure_of<OptionalText>(json_call(name, {{"source", true}}), "source"),
            wrapped(name, "source", "invalid type: boolean `true`, expected a string"));
  EXPECT_EQ(failure_of<OptionalText>(json_call(name, {{"source", json::object()}}), "source"),
            wrapped(name, "source", "invalid type: map, expected a string"));
}

TEST(CommandArgs, FlagForms) {
  const char* name = "note_after_play";
  EXPECT_FALSE(value_of<bool>(json_call(name, {{"on", false}}), "on"));
  EXPECT_EQ(failure_of<bool>(json_call(name, json::object()), "on"), missing(name, "on"));
  EXPECT_EQ(failure_of<bool>(json_call(name, {{"on", "yes"}}), "on"),
            "invalid args `on` for command `note_after_play`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(failure_of<bool>(json_call(name, {{"on", nullptr}}), "on"),
            wrapped(name, "on", "invalid type: null, expected a boolean"));
  EXPECT_EQ(failure_of<bool>(json_call(name, {{"on", 1}}), "on"),
            wrapped(name, "on", "invalid type: integer `1`, expected a boolean"));

  using OptionalFlag = std::optional<bool>;
  EXPECT_EQ(value_of<OptionalFlag>(json_call(name, {{"afterPlay", true}}), "afterPlay"), true);
  EXPECT_EQ(value_of<OptionalFlag>(json_call(name, json::object()), "afterPlay"), std::nullopt);
  EXPECT_EQ(value_of<OptionalFlag>(json_call(name, {{"afterPlay", nullptr}}), "afterPlay"), std::nullopt);
  EXPECT_EQ(failure_of<OptionalFlag>(json_call(name, {{"afterPlay", "x"}}), "afterPlay"),
            wrapped(name, "afterPlay", "invalid type: string \"x\", expected a boolean"));
}

TEST(CommandArgs, CountForms) {
  const char* name = "video_studio_render_finished";
  auto frames = [&](json value) { return json_call(name, {{"frames", std::move(value)}}); };
  EXPECT_EQ(value_of<std::uint64_t>(frames(0), "frames"), 0u);
  EXPECT_EQ(value_of<std::uint64_t>(json_call(name, json::parse(R"({"frames":18446744073709551615})")), "frames"),
            UINT64_MAX);
  EXPECT_EQ(failure_of<std::uint64_t>(json_call(name, json::object()), "frames"), missing(name, "frames"));
  EXPECT_EQ(failure_of<std::uint64_t>(frames(-1), "frames"),
            "invalid args `frames` for command `video_studio_render_finished`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(failure_of<std::uint64_t>(frames(1.5), "frames"),
            wrapped(name, "frames", "invalid type: floating point `1.5`, expected u64"));
  EXPECT_EQ(failure_of<std::uint64_t>(json_call(name, json::parse(R"({"frames":1e3})")), "frames"),
            wrapped(name, "frames", "invalid type: floating point `1000.0`, expected u64"));
  EXPECT_EQ(failure_of<std::uint64_t>(frames(nullptr), "frames"),
            wrapped(name, "frames", "invalid type: null, expected u64"));
  EXPECT_EQ(failure_of<std::uint64_t>(frames("3"), "frames"),
            wrapped(name, "frames", "invalid type: string \"3\", expected u64"));

  const char* poll = "note_director_turn_poll_errors";
  auto errors = [&](json value) { return json_call(poll, {{"pollErrors", std::move(value)}}); };
  EXPECT_EQ(value_of<std::uint32_t>(errors(4294967295u), "pollErrors"), UINT32_MAX);
  EXPECT_EQ(failure_of<std::uint32_t>(errors(4294967296ull), "pollErrors"),
            wrapped(poll, "pollErrors", "invalid value: integer `4294967296`, expected u32"));
  EXPECT_EQ(failure_of<std::uint32_t>(errors(-2), "pollErrors"),
            wrapped(poll, "pollErrors", "invalid value: integer `-2`, expected u32"));
  EXPECT_EQ(failure_of<std::uint32_t>(errors(2.5), "pollErrors"),
            wrapped(poll, "pollErrors", "invalid type: floating point `2.5`, expected u32"));
  EXPECT_EQ(failure_of<std::uint32_t>(json_call(poll, json::object()), "pollErrors"), missing(poll, "pollErrors"));

  const char* steam = "steamworks_status";
  using Whole = std::optional<std::int64_t>;
  EXPECT_EQ(value_of<Whole>(json_call(steam, {{"appId", -7}}), "appId"), -7);
  EXPECT_EQ(value_of<Whole>(json_call(steam, json::object()), "appId"), std::nullopt);
  EXPECT_EQ(value_of<Whole>(json_call(steam, {{"appId", nullptr}}), "appId"), std::nullopt);
  EXPECT_EQ(failure_of<Whole>(json_call(steam, json::parse(R"({"appId":9223372036854775808})")), "appId"),
            wrapped(steam, "appId", "invalid value: integer `9223372036854775808`, expected i64"));
  EXPECT_EQ(failure_of<Whole>(json_call(steam, {{"appId", 0.5}}), "appId"),
            wrapped(steam, "appId", "invalid type: floating point `0.5`, expected i64"));
}

TEST(CommandArgs, NumberForms) {
  const char* name = "set_preview_bounds";
  // An integer is accepted as the same value in floating point.
  EXPECT_EQ(value_of<double>(json_call(name, {{"x", 12}}), "x"), 12.0);
  EXPECT_EQ(value_of<double>(json_call(name, {{"x", -3.25}}), "x"), -3.25);
  EXPECT_EQ(failure_of<double>(json_call(name, json::object()), "x"), missing(name, "x"));
  EXPECT_EQ(failure_of<double>(json_call(name, {{"x", "12"}}), "x"),
            wrapped(name, "x", "invalid type: string \"12\", expected f64"));
  EXPECT_EQ(failure_of<double>(json_call(name, {{"x", nullptr}}), "x"),
            wrapped(name, "x", "invalid type: null, expected f64"));

  using OptionalNumber = std::optional<double>;
  EXPECT_EQ(value_of<OptionalNumber>(json_call(name, {{"decodedSeconds", 2}}), "decodedSeconds"), 2.0);
  EXPECT_EQ(value_of<OptionalNumber>(json_call(name, {{"decodedSeconds", nullptr}}), "decodedSeconds"), std::nullopt);
  EXPECT_EQ(failure_of<OptionalNumber>(json_call(name, {{"decodedSeconds", false}}), "decodedSeconds"),
            wrapped(name, "decodedSeconds", "invalid type: boolean `false`, expected f64"));
}

TEST(CommandArgs, JsonValueForms) {
  const char* name = "research_report_save";
  EXPECT_EQ(value_of<json>(json_call(name, {{"report", nullptr}}), "report"), json(nullptr));
  EXPECT_EQ(value_of<json>(json_call(name, {{"report", {{"a", {1, 2}}}}}), "report"), json({{"a", {1, 2}}}));
  EXPECT_EQ(failure_of<json>(json_call(name, json::object()), "report"), missing(name, "report"));

  using OptionalJson = std::optional<json>;
  EXPECT_EQ(value_of<OptionalJson>(json_call(name, {{"result", 0}}), "result"), json(0));
  EXPECT_EQ(value_of<OptionalJson>(json_call(name, {{"result", nullptr}}), "result"), std::nullopt);
  EXPECT_EQ(value_of<OptionalJson>(json_call(name, json::object()), "result"), std::nullopt);
}

TEST(CommandArgs, TextListForm) {
  const char* name = "show_game_note";
  using TextList = std::optional<std::vector<std::string>>;
  EXPECT_EQ(value_of<TextList>(json_call(name, {{"output", {"a", "b"}}}), "output"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(value_of<TextList>(json_call(name, {{"output", json::array()}}), "output"), std::vector<std::string>{});
  EXPECT_EQ(value_of<TextList>(json_call(name, json::object()), "output"), std::nullopt);
  EXPECT_EQ(value_of<TextList>(json_call(name, {{"output", nullptr}}), "output"), std::nullopt);
  EXPECT_EQ(failure_of<TextList>(json_call(name, {{"output", "a"}}), "output"),
            wrapped(name, "output", "invalid type: string \"a\", expected a sequence"));
  EXPECT_EQ(failure_of<TextList>(json_call(name, {{"output", {"a", 1}}}), "output"),
            wrapped(name, "output", "invalid type: integer `1`, expected a string"));
}

TEST(CommandArgs, ScreenChoiceForm) {
  const char* name = "show_app_window";
  EXPECT_EQ(value_of<AppWindowScreen>(json_call(name, {{"screen", "chat"}}), "screen"), AppWindowScreen::chat);
  EXPECT_EQ(value_of<AppWindowScreen>(json_call(name, {{"screen", "home"}}), "screen"), AppWindowScreen::home);
  // The longer form of an enumeration value is read too.
  EXPECT_EQ(value_of<AppWindowScreen>(json_call(name, {{"screen", {{"ship", nullptr}}}}), "screen"),
            AppWindowScreen::ship);
  EXPECT_EQ(failure_of<AppWindowScreen>(json_call(name, json::object()), "screen"), missing(name, "screen"));
  EXPECT_EQ(failure_of<AppWindowScreen>(json_call(name, {{"screen", "Chat"}}), "screen"),
            "invalid args `screen` for command `show_app_window`: unknown variant `Chat`, expected one of `ship`, "
            "`chat`, `home`");
  EXPECT_EQ(failure_of<AppWindowScreen>(json_call(name, {{"screen", 1}}), "screen"),
            wrapped(name, "screen", "invalid type: integer `1`, expected enum AppWindowScreen"));
  EXPECT_EQ(failure_of<AppWindowScreen>(json_call(name, {{"screen", nullptr}}), "screen"),
            wrapped(name, "screen", "invalid type: null, expected enum AppWindowScreen"));
  // The longer form: one key, whose value is null; the size is judged first.
  const std::pair<json, std::string> longer[] = {
      {json::object(), "invalid value: map, expected map with a single key"},
      {{{"ship", nullptr}, {"chat", nullptr}}, "invalid value: map, expected map with a single key"},
      {{{"chat", 1}, {"ship", nullptr}}, "invalid value: map, expected map with a single key"},
      {{{"chat", {1, 2}}}, "invalid type: sequence, expected unit variant"},
      {{{"chat", "a\"b\n"}}, "invalid type: string \"a\\\"b\\n\", expected unit variant"},
      {{{"start", nullptr}}, "unknown variant `start`, expected one of `ship`, `chat`, `home`"},
  };
  for (const auto& [value, detail] : longer) {
    EXPECT_EQ(failure_of<AppWindowScreen>(json_call(name, {{"screen", value}}), "screen"), wrapped(name, "screen", detail))
        << value.dump();
  }
}

TEST(CommandArgs, ArgumentsThatAreNotAnObjectLackEveryKey) {
  const char* name = "read_turn_result";
  for (json arguments : {json::array({"chat_1"}), json("chatId"), json(nullptr), json(3)}) {
    CommandCall call = json_call(name, arguments);
    EXPECT_EQ(failure_of<std::string>(call, "chatId"), missing(name, "chatId")) << arguments.dump();
    EXPECT_EQ(value_of<std::optional<std::string>>(call, "chatId"), std::nullopt) << arguments.dump();
  }
}

TEST(CommandArgs, ABytesPayloadFailsEveryJsonFormButNotTheInvokeForms) {
  const char* name = "show_game_next";
  CommandCall call = bytes_call(name);
  const std::string detail = "command show_game_next expected a value for key afterPlay but the IPC call used a bytes payload";
  EXPECT_EQ(failure_of<std::optional<bool>>(call, "afterPlay"),
            "invalid args `afterPlay` for command `show_game_next`: " + detail);
  auto bytes = [&](std::string_view key) {
    return wrapped(name, key,
                   "command show_game_next expected a value for key " + std::string(key) +
                       " but the IPC call used a bytes payload");
  };
  EXPECT_EQ(failure_of<std::string>(call, "chatId"), bytes("chatId"));
  EXPECT_EQ(failure_of<std::optional<std::string>>(call, "source"), bytes("source"));
  EXPECT_EQ(failure_of<bool>(call, "working"), bytes("working"));
  EXPECT_EQ(failure_of<std::uint64_t>(call, "frames"), bytes("frames"));
  EXPECT_EQ(failure_of<std::uint32_t>(call, "pollErrors"), bytes("pollErrors"));
  EXPECT_EQ(failure_of<std::optional<std::int64_t>>(call, "appId"), bytes("appId"));
  EXPECT_EQ(failure_of<double>(call, "x"), bytes("x"));
  EXPECT_EQ(failure_of<std::optional<double>>(call, "decodedSeconds"), bytes("decodedSeconds"));
  EXPECT_EQ(failure_of<json>(call, "report"), bytes("report"));
  EXPECT_EQ(failure_of<std::optional<json>>(call, "result"), bytes("result"));
  EXPECT_EQ(failure_of<std::optional<std::vector<std::string>>>(call, "output"), bytes("output"));
  EXPECT_EQ(failure_of<AppWindowScreen>(call, "screen"), bytes("screen"));

  struct Registered {
    int value = 7;
  };
  auto states = std::make_shared<CommandStateRegistry>();
  states->manage(std::make_shared<Registered>());
  call.states = states;
  EXPECT_EQ(value_of<std::shared_ptr<Registered>>(call, "state")->value, 7);
}

// ---- forms taken from the call itself ----

TEST(CommandArgs, ManagedStateIsTheRegisteredValue) {
  struct TurnState {
    bool running = true;
  };
  struct Other {};
  CommandCall call = json_call("turn_running", json::object());
  EXPECT_EQ(failure_of<std::shared_ptr<TurnState>>(call, "state"),
            "state not managed for field `state` on command `turn_running`. The state must be registered with the "
            "application before this command is used.");
  auto states = std::make_shared<CommandStateRegistry>();
  auto turn = std::make_shared<TurnState>();
  EXPECT_TRUE(states->manage(turn));
  EXPECT_FALSE(states->manage(std::make_shared<TurnState>()));  // the first registration wins
  call.states = states;
  EXPECT_EQ(value_of<std::shared_ptr<TurnState>>(call, "state"), turn);
  EXPECT_EQ(failure_of<std::shared_ptr<Other>>(call, "state"),
            "state not managed for field `state` on command `turn_running`. The state must be registered with the "
            "application before this command is used.");
}

TEST(CommandArgs, TheCallingWindowMustBeAWindowWithItsOwnWebView) {
  CommandCall call = json_call("set_preview_bounds", json::object());
  call.webview_label = "dock";
  EXPECT_EQ(failure_of<framework::Window>(call, "window"), "current web view is not the own web view of a window");
  // Without a running application neither the window nor the handle can be had.
  call.webview_label = "main";
  EXPECT_EQ(failure_of<framework::Window>(call, "window"), "framework_not_running");
  EXPECT_EQ(failure_of<framework::AppHandle>(call, "app"), "framework_not_running");
}

}  // namespace
}  // namespace quillory::dispatch
