#include "stage_host/engine_tool_telemetry.h"

#include <gtest/gtest.h>

#include "stage_host/external_stage_session.h"
#include "stage_host_call_fixture.h"
#include "support/product_events.h"

namespace quillory::stage_host {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class EngineToolTelemetry : public StageHostCallTest {
 protected:
  void SetUp() override {
    StageHostCallTest::SetUp();
    EngineToolTelemetryServices services;
    services.game_identity_tag = [](const path_policy::FilesystemIdentity&) { return std::string("0123456789abcdef"); };
    services.one_line_excerpt = [](std::string_view text) -> std::optional<std::string> { return std::string(text); };
    install_engine_tool_telemetry_services(std::move(services));
    StageHostServices stage;
    stage.turn_carrier = [](std::string_view turn_id) -> std::optional<std::string> {
      if (turn_id == "turn-1") return "claude";
      return std::nullopt;
    };
    install_stage_host_services(std::move(stage));
  }
  void TearDown() override {
    install_engine_tool_telemetry_services({});
    StageHostCallTest::TearDown();
  }

  // Reports one call and answers the events of the two names it recorded.
  std::pair<std::vector<json>, std::vector<json>> report(const json& result, std::optional<json> arguments,
                                                         const StageHostTurn* turn = nullptr,
                                                         ExternalStageSession* session = nullptr,
                                                         std::chrono::nanoseconds elapsed = 1234567890ns) {
    const ToolCallContext context{*root_, engine_, "chat-1", turn, session};
    report_godot_tool_call(db_path_, context, arguments, result, elapsed);
    auto tools = test_support::queued_product_events(db_path_, "desktop.agent_godot_tool");
    auto blender = test_support::queued_product_events(db_path_, "desktop.blender_call");
    std::filesystem::remove(db_path_);
    return {tools, blender};
  }

  StageHostTurn turn_{"key-1", "turn-1"};
};

json failed(std::string detail) { return {{"toolName", "quillory_godot_request"}, {"outcome", "refused"}, {"detail", detail}}; }

TEST_F(EngineToolTelemetry, TheToolEventsProperties) {
  std::string eight_lines;
  for (int i = 1; i <= 8; ++i) eight_lines += "  line " + std::to_string(i) + "\n\n";
  struct Case {
    const char* name;
    json result;
    std::optional<json> arguments;
    json expected;           // properties that must be there, with these values
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {"no toolName", {{"outcome", "ok"}}, json{{"method", "status"}},
       {{"toolName", "unrecognized"}, {"outcome", "ok"}, {"target", "app"}, {"askedBy", "quillory"},
        {"durationMs", 1234}, {"chat", "chat-1"}, {"game", "0123456789abcdef"}},
       {"reason", "turn", "mcpSession"}},
      {"capital letter", {{"toolName", "Quillory_x"}, {"outcome", "ok"}}, json{{"method", "app."}},
       {{"toolName", "unrecognized"}, {"target", "app"}}, {}},
      {"65 characters", {{"toolName", std::string(65, 'a')}, {"outcome", "ok"}}, json{{"method", "game.input.play"}},
       {{"toolName", "unrecognized"}, {"target", "game"}}, {}},
      {"refused arguments", failed("godot_arguments_invalid: send a JSON object"), std::nullopt,
       {{"outcome", "godot_arguments_invalid"}}, {"target", "reason"}},
      {"games method", {{"toolName", "x"}, {"outcome", "ok"}}, json{{"method", "games.list"}}, json::object(), {"target"}},
      {"uncoded", {{"toolName", "x"}, {"outcome", "failed"}, {"detail", "Oops: no"}}, json{{"method", "editor.save"}},
       {{"outcome", "uncoded"}, {"target", "editor"}}, {}},
      {"engine printed", failed("run_failed: x\nWhat the engine printed before it was stopped:\n" + eight_lines),
       json::object(), {{"enginePrinted", "line 5 | line 6 | line 7 | line 8"}}, {"browserExit"}},
      {"browser", failed("page_failed: browser exited with code 3221225477 early. What the browser printed:\nA\nB"),
       json::object(), {{"browserExit", "3221225477"}, {"browserPrinted", "A | B"}}, {}},
      {"long exit word", failed("page_failed: exited with code 12345678901234567 What the browser printed: A"),
       json::object(), {{"browserPrinted", "A"}}, {"browserExit"}},
      {"exit after marker", failed("page_failed: What the browser printed: exited with code 3"), json::object(),
       json::object(), {"browserExit"}},
      {"headless", {{"toolName", "quillory_run_headless"}, {"outcome", "ok"},
                    {"result", {{"checksMs", 5}, {"durationMs", 7.5}, {"seconds", "2"}, {"frames", 60},
                                {"timedOut", true}, {"stalled", {{"at", 1}}}}},
                    {"editorWait", {{"waitedMs", 40}, {"chat", "from-wait"}}}},
       json::object(),
       {{"checksMs", 5}, {"runMs", 7.5}, {"framesReached", 60}, {"timedOut", true}, {"stalled", true},
        {"waitedMs", 40}, {"chat", "from-wait"}},
       {"secondsAsked"}},
  };
  for (const auto& c : cases) {
    const auto [tools, blender] = report(c.result, c.arguments);
    ASSERT_EQ(tools.size(), 1u) << c.name;
    for (const auto& [name, value] : c.expected.items()) EXPECT_EQ(tools[0][name], value) << c.name << " " << name;
    for (const char* name : c.absent) EXPECT_FALSE(tools[0].contains(name)) << c.name << " " << name;
    EXPECT_TRUE(blender.empty()) << c.name;
  }

  ExternalStageSession session;
  session.session_id = "session-abc";
  const auto [agent, none] = report({{"toolName", "x"}, {"outcome", "ok"}}, json::object(), &turn_, &session);
  EXPECT_EQ(agent[0]["askedBy"], "your_agent");
  EXPECT_EQ(agent[0]["mcpSession"], "session-abc");
  EXPECT_FALSE(agent[0].contains("turn"));
  const auto [own, none2] = report({{"toolName", "x"}, {"outcome", "ok"}, {"editorWait", {{"turn", "w"}}}},
                                   json::object(), &turn_);
  EXPECT_EQ(own[0]["turn"], "turn-1") << "the turn comes after the wait's members";
}

TEST_F(EngineToolTelemetry, BlenderCallOutcomes) {
  const auto ok = [](json inner) { return json{{"toolName", "quillory_godot_request"}, {"outcome", "ok"}, {"result", inner}}; };
  const std::string note(kEeveeEndedNote);
  struct Case {
    const char* method;
    json result;
    json expected;
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {"app.blender.look", ok({{"notes", {"x", note}}}),
       {{"tool", "look"}, {"outcome", "ok"}, {"seconds", 1.2}, {"carrier", "claude"}, {"eeveeEnded", true}}, {"code"}},
      {"app.blender.look", failed("blender_closed: gone\n" + note + "\r\nmore"), {{"outcome", "stopped"}, {"eeveeEnded", true}},
       {"code"}},
      {"app.blender.look", ok(json::object()), {{"outcome", "ok"}}, {"eeveeEnded"}},
      {"app.blender.land", failed("blender_busy: wait"), {{"tool", "land"}, {"outcome", "timeout"}}, {"code"}},
      {"app.blender.land", failed("blender_file_not_found: a.blend"),
       {{"outcome", "refused"}, {"code", "blender_file_not_found"}}, {}},
      {"app.blender.land", failed("weird_thing: x"), {{"outcome", "crashed"}, {"code", "weird_thing"}}, {}},
      {"app.blender.land", ok({{"imported", true}, {"godot", {{"triangles", 100000}, {"clips", {1, 2}}}}}),
       {{"outcome", "ok"}, {"triangles", "50k_100k"}, {"clips", 2}}, {}},
      {"app.blender.land", ok({{"imported", true}, {"godot", {{"triangles", 100001}}}}),
       {{"triangles", "over_100k"}, {"clips", 0}}, {}},
      {"app.blender.land", ok({{"imported", true}, {"godot", {{"triangles", 999}}}}), {{"triangles", "under_1k"}}, {}},
      {"app.blender.land", ok({{"imported", true}, {"godotReadFailure", "model_read_timeout: slow"}}),
       {{"outcome", "timeout"}}, {"triangles"}},
      {"app.blender.land", ok({{"imported", true}}), {{"outcome", "crashed"}, {"code", "uncoded"}}, {}},
      {"app.blender.land", ok({{"imported", false}, {"importFailure", "import_failed: x"}}),
       {{"outcome", "crashed"}, {"code", "import_failed"}}, {}},
      {"app.blender.run", ok({{"run", {{"exception", {{"type", "KeyError"}, {"module", "builtins"}}}}}}),
       {{"tool", "run"}, {"outcome", "python_error"}, {"exception", "KeyError"}}, {"code"}},
      {"app.blender.run", ok({{"run", {{"exception", {{"type", "MyError"}, {"module", "game"}}}}}}),
       {{"exception", "own_class"}}, {}},
      {"app.blender.run", ok({{"run", {{"exception", {{"type", "1Bad"}}}}}}), {{"exception", "uncoded"}}, {}},
      {"app.blender.run", ok({{"run", {{"exception", {{"type", "Refused"}, {"message", "script_missing: a.py"}}}}}}),
       {{"outcome", "refused"}, {"code", "script_missing"}}, {"exception"}},
      {"app.blender.run", ok({{"run", {{"exception", nullptr}}}}), {{"outcome", "ok"}}, {"exception"}},
  };
  for (const auto& c : cases) {
    const auto [tools, blender] = report(c.result, json{{"method", c.method}}, &turn_);
    ASSERT_EQ(tools.size(), 1u) << c.method;
    ASSERT_EQ(blender.size(), 1u) << c.method << " " << c.result.dump();
    for (const auto& [name, value] : c.expected.items()) EXPECT_EQ(blender[0][name], value) << c.result.dump() << " " << name;
    for (const char* name : c.absent) EXPECT_FALSE(blender[0].contains(name)) << c.result.dump() << " " << name;
  }

  const StageHostTurn unknown{"key-2", "turn-2"};
  testing::internal::CaptureStderr();
  const auto [tools, blender] = report(ok({}), json{{"method", "app.blender.look"}}, &unknown);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "blender_call_not_counted:look:carrier_unknown\n");
  EXPECT_EQ(tools.size(), 1u);
  EXPECT_TRUE(blender.empty());

  ExternalStageSession session;
  const auto [tools2, external] = report(ok({}), json{{"method", "app.blender.look"}}, nullptr, &session);
  ASSERT_EQ(external.size(), 1u);
  EXPECT_EQ(external[0]["carrier"], "external");
}

TEST_F(EngineToolTelemetry, QueuedEventsAreRecordedOnceWithTheirAiPath) {
  std::vector<std::string> spawned;
  std::string provider = "openrouter";
  EngineToolTelemetryServices services;
  services.chat_provider = [&](std::string_view chat) -> std::optional<std::string> {
    EXPECT_EQ(chat, "chat-1");
    if (provider.empty()) return std::nullopt;
    return provider;
  };
  std::vector<QueuedProductEvent> unity;
  services.take_unity_port_events = [&] { return std::exchange(unity, {}); };
  services.take_blender_fetch_events = [] {
    return std::vector<QueuedProductEvent>{{"desktop.blender_fetch_done", {{"n", 1}}}};
  };
  services.spawn_game_activity_thread = [&](std::string text, bool flag, int value) {
    spawned.push_back(text + (flag ? ":1:" : ":0:") + std::to_string(value));
  };
  install_engine_tool_telemetry_services(std::move(services));

  const std::pair<std::string, std::string> providers[] = {{"openrouter", "own_key"}, {"local", "local_model"},
                                                           {"chatgpt", "own_chatgpt"}, {"claude-code", "own_claude"},
                                                           {"other", "hosted"}, {"", "hosted"}};
  for (const auto& [given, path] : providers) {
    provider = given;
    unity = {{"desktop.unity_port_done", json::object()}, {"desktop.unity_package_imported", json::object()}};
    const ToolCallContext context{*root_, engine_, "chat-1", nullptr, nullptr};
    report_godot_tool_call(db_path_, context, std::nullopt, {{"outcome", "ok"}}, 1ms);
    const auto port = test_support::queued_product_events(db_path_, "desktop.unity_port_done");
    ASSERT_EQ(port.size(), 1u) << given;
    EXPECT_EQ(port[0]["aiPath"], path) << given;
    const auto package = test_support::queued_product_events(db_path_, "desktop.unity_package_imported");
    ASSERT_EQ(package.size(), 1u);
    EXPECT_FALSE(package[0].contains("aiPath"));
    EXPECT_EQ(test_support::queued_product_events(db_path_, "desktop.blender_fetch_done").size(), 1u);
    std::filesystem::remove(db_path_);
  }
  EXPECT_TRUE(spawned.empty());

  ExternalStageSession session;
  session.game_folder = "/games/one";
  unity = {{"desktop.unity_port_done", json::object()}};
  const ToolCallContext context{*root_, engine_, "chat-1", nullptr, &session};
  report_godot_tool_call(db_path_, context, std::nullopt, {{"outcome", "ok"}}, 1ms);
  EXPECT_EQ(test_support::queued_product_events(db_path_, "desktop.unity_port_done")[0]["aiPath"], "mcp");
  EXPECT_EQ(spawned, (std::vector<std::string>{"/games/one:1:1"}));
}

}  // namespace
}  // namespace quillory::stage_host
