#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/digest.h"
#include "stage_host/stage_host_request_handler.h"
#include "stage_host_call_fixture.h"
#include "support/product_events.h"

namespace quillory::stage_host {
namespace {

using nlohmann::json;

class RequestHandlerTest : public StageHostCallTest {
 protected:
  // The answer of a call whose admission already decided its result.
  std::optional<StageHostAnswer> answer_with(const json& result, std::optional<PathLockHolder> holder = std::nullopt,
                              std::string tool = "quillory_play", ExternalStageSession* session = nullptr) {
    AdmissionResult admission;
    admission.holder = std::move(holder);
    admission.ready_refusal = result;
    return handle(request(std::move(tool)), std::move(admission), session);
  }

  // Installs an engine agent that keeps the arguments it was given and answers "ok".
  void record_engine_arguments() {
    StageHostServices services;
    services.live_engine_agent = [this](const json& arguments, const ToolCallContext&) {
      engine_arguments_.push_back(arguments);
      return json{{"schemaVersion", "quillory.godotToolResult.v1"}, {"toolName", "scene.read"}, {"outcome", "ok"}};
    };
    install_stage_host_services(std::move(services));
  }

  std::vector<json> engine_arguments_;
};

TEST_F(RequestHandlerTest, AnswerIsOneCompactLineSignedOverTheResultText) {
  const auto answer = handle(request("quillory_lease_file", "not json"));
  ASSERT_TRUE(answer);
  const std::string& line = answer->line;
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);

  const std::string result_json =
      R"({"outcome":"leased","schemaVersion":"quillory.localAppToolResult.v1","toolName":"quillory_lease_file"})";
  const std::string mac = common::hex_lower(common::hmac_sha256(
      key_, std::string("quillory.localStageCapabilityHostResponse.v1") + '\0' + "req-1" + '\0' + result_json));
  const nlohmann::ordered_json expected_response{{"schemaVersion", "quillory.localStageCapabilityHostResponse.v1"},
                                                 {"requestId", "req-1"},
                                                 {"resultJson", result_json},
                                                 {"authorityMac", mac}};
  EXPECT_EQ(line, expected_response.dump() + "\n");
  EXPECT_TRUE(line.starts_with(R"({"schemaVersion":)"));
  EXPECT_EQ(answer->result, json::parse(result_json));

  // Another key signs differently.
  key_[0] = 'x';
  EXPECT_NE(handle(request("quillory_lease_file"))->line, line);
}

TEST_F(RequestHandlerTest, ReadyRefusalIsAnsweredInsteadOfRunningTheTool) {
  record_engine_arguments();
  AdmissionResult admission;
  admission.ready_refusal = godot_tool_refusal("quillory_godot_request", "file_held_by_another_agent: res://a.tscn");
  admission.params_additions = {{"x", 1}};
  const auto answer = handle(request("quillory_godot_request", R"({"method":"scene.edit"})"), std::move(admission));
  EXPECT_TRUE(engine_arguments_.empty());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result["detail"], "file_held_by_another_agent: res://a.tscn");
  EXPECT_NE(answer->line.find(R"(\"outcome\":\"refused\")"), std::string::npos);
}

TEST_F(RequestHandlerTest, ParamsAdditionsAreMergedIntoTheCallsParams) {
  record_engine_arguments();
  struct Case {
    std::string request_json;
    json expected;
  };
  const std::vector<Case> cases{
      {R"({"method":"m"})", {{"method", "m"}, {"params", {{"claimed", true}, {"x", 2}}}}},
      {R"({"method":"m","params":null})", {{"method", "m"}, {"params", {{"claimed", true}, {"x", 2}}}}},
      {R"({"params":{"keep":"k","x":0}})", {{"params", {{"claimed", true}, {"keep", "k"}, {"x", 2}}}}},
      {R"({"params":"text"})", {{"params", "text"}}},
  };
  for (const auto& c : cases) {
    engine_arguments_.clear();
    AdmissionResult admission;
    admission.params_additions = {{"x", 2}, {"claimed", true}};
    (void)handle(request("quillory_godot_request", c.request_json), std::move(admission));
    ASSERT_EQ(engine_arguments_.size(), 1u) << c.request_json;
    EXPECT_EQ(engine_arguments_[0], c.expected) << c.request_json;
  }

  // Text that is not JSON goes on unchanged, and the engine request refuses it.
  engine_arguments_.clear();
  AdmissionResult admission;
  admission.params_additions = {{"x", 2}};
  const auto answer = handle(request("quillory_godot_request", "{broken"), std::move(admission));
  EXPECT_TRUE(engine_arguments_.empty());
  EXPECT_EQ(answer->result["detail"], "godot_arguments_invalid: send a JSON object");
}

TEST_F(RequestHandlerTest, StartedRunsGoToTheCallerButNotStoppedOnesOrUnknownCallers) {
  const PathLockHolder caller{.holder_key = "turn-t1", .chat_id = "chat-1", .label = "Builder", .kind = "agent"};
  struct Case {
    json result;
    bool with_holder;
    bool slot_set;
  };
  const std::vector<Case> cases{
      {{{"outcome", "started"}}, true, true},
      {{{"outcome", "already_running"}}, true, true},
      {{{"outcome", "replayed"}, {"phase", "running"}}, true, true},
      {{{"outcome", "started"}, {"phase", "stopped"}}, true, false},
      {{{"outcome", "started"}}, false, false},
      {{{"outcome", "stopped"}}, true, false},
      {{{"outcome", "refused"}}, true, false},
  };
  auto& table = project_path_lock_table();
  for (const auto& c : cases) {
    {
      std::lock_guard lock(table.mutex);
      table.run_slot.reset();
      table.creator_took_run = true;
    }
    (void)answer_with(c.result, c.with_holder ? std::optional(caller) : std::nullopt);
    std::lock_guard lock(table.mutex);
    EXPECT_EQ(table.run_slot.has_value(), c.slot_set) << c.result.dump();
    if (c.slot_set) {
      EXPECT_EQ(table.run_slot->holder_key, "turn-t1");
      EXPECT_FALSE(table.creator_took_run);
    }
  }
}

TEST_F(RequestHandlerTest, CrashNoticeRidesOnTheNextAnswerOfTheChatOnce) {
  remember_play_crash_notice({"chat-1", "chat-2"}, "The game crashed.");
  // The lease leaves it waiting.
  EXPECT_FALSE(handle(request("quillory_lease_file"))->result.contains("playCrashNotice"));

  const auto first = answer_with({{"outcome", "ok"}, {"playCrashNotice", "old"}});
  EXPECT_EQ(first->result["playCrashNotice"], "The game crashed.");
  EXPECT_NE(first->line.find("playCrashNotice"), std::string::npos);
  EXPECT_FALSE(answer_with({{"outcome", "ok"}})->result.contains("playCrashNotice"));

  // A result that is not an object keeps the notice for a later call.
  remember_play_crash_notice({"chat-1"}, "Crashed again.");
  EXPECT_EQ(answer_with(json::array())->result, json::array());
  EXPECT_EQ(take_play_crash_notice("chat-1"), "Crashed again.");
  EXPECT_EQ(take_play_crash_notice("chat-1"), std::nullopt);

  EXPECT_EQ(take_play_crash_notice("chat-2"), "The game crashed.");
  EXPECT_EQ(take_play_crash_notice("chat-2"), std::nullopt);
}

TEST_F(RequestHandlerTest, ResponseOfTheLargestSizeIsSentAndOneByteMoreIsNot) {
  const auto response_size = [&](std::size_t pad) {
    auto answer = answer_with({{"outcome", "ok"}, {"pad", std::string(pad, 'a')}});
    return answer ? std::optional(answer->line.size() - 1) : std::nullopt;
  };
  const std::size_t overhead = *response_size(0);
  const std::size_t fitting = kStageHostResponseMaxBytes - overhead;
  EXPECT_EQ(response_size(fitting), kStageHostResponseMaxBytes);
  EXPECT_EQ(response_size(fitting + 1), std::nullopt);
}

TEST_F(RequestHandlerTest, ResultThatCannotBeWrittenGetsNoAnswer) {
  const auto answer = answer_with({{"outcome", "ok"}, {"text", std::string("\xff\xfe")}});
  EXPECT_FALSE(answer);
}

TEST_F(RequestHandlerTest, CallLineEscapesWhatThePeerSent) {
  ::testing::internal::CaptureStderr();
  auto r = request("quillory_x\nstage_host_call tool=forged");
  r.caller_json = R"({"toolCallId":"call 1","threadId":"th\\1"})";
  (void)handle(r);
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> call_lines;
  for (std::size_t at = 0; at < err.size();) {
    const auto end = err.find('\n', at);
    const std::string line = err.substr(at, end - at);
    if (line.starts_with("stage_host_call")) call_lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  ASSERT_EQ(call_lines.size(), 1u) << err;
  EXPECT_EQ(call_lines[0],
            "stage_host_call tool=quillory_x\\x0astage_host_call\\x20tool=forged chat=chat-1 agent=turn "
            "call=call\\x201 thread=th\\\\1 parent_thread=-");
}

TEST(TelemetryToolName, KeepsOnlyShortSnakeCaseNames) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"quillory_play", "quillory_play"},
      {"quillory_godot_request", "quillory_godot_request"},
      {"quillory_agent_step", "quillory_agent_step"},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), "unrecognized"},
      {"", "unrecognized"},
      {"Quillory_play", "unrecognized"},
      {"quillory-play", "unrecognized"},
      {"tool\n", "unrecognized"},
  };
  for (const auto& c : cases) EXPECT_EQ(telemetry_tool_name(c.name), c.expected) << c.name;
}

TEST(LeadingCode, TakesTheSnakeCaseCodeBeforeTheFirstSeparator) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"file_held: res://a is held", "file_held"},
      {"code;more", "code"},
      {"code", "code"},
      {"\t\ncode: x", "code"},
      {" code: x", std::nullopt},
      {"Code: x", std::nullopt},
      {"", std::nullopt},
      {":x", std::nullopt},
      {"bad-code: x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(leading_code(c.text), c.expected) << c.text;
  EXPECT_EQ(string_field_code(json{{"detail", "a_b: c"}}, "detail"), "a_b");
  EXPECT_EQ(string_field_code(json{{"detail", 3}}, "detail"), std::nullopt);
}

TEST(ToolFailureReason, ComesFromTheOutcomeAndTheLeadingCodeOfItsDetail) {
  struct Case {
    json result;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {{{"outcome", "refused"}, {"detail", "app_tool_unknown: no"}}, "refused:app_tool_unknown"},
      {{{"outcome", "failed"}, {"error", "run_failed: x"}}, "failed:run_failed"},
      {{{"outcome", "failed"}, {"detail", 4}, {"error", "run_failed"}}, "failed"},
      {{{"outcome", "refused"}, {"detail", "Not a code"}}, "refused"},
      {{{"outcome", "error"}}, "error"},
      {{{"outcome", "error"}, {"error", {{"code", "bridge_down"}, {"detail", "peer_gone: x"}}}}, "bridge_down:peer_gone"},
      {{{"outcome", "error"}, {"error", {{"detail", "peer_gone"}}}}, "error:peer_gone"},
      {{{"outcome", "error"}, {"error", "text"}}, "error"},
      {{{"outcome", "ok"}, {"detail", "x: y"}}, std::nullopt},
      {{{"detail", "x: y"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_failure_reason(c.result), c.expected) << c.result.dump();
}

TEST_F(RequestHandlerTest, OutsideAgentFailuresAreReportedOncePerPairAndAtMost32) {
  ExternalStageSession session;
  session.session_id = "session-abc";
  auto failing = [](int n) { return json{{"outcome", "refused"}, {"detail", "code_" + std::to_string(n) + ": no"}}; };

  (void)answer_with(failing(0), std::nullopt, "quillory_play", &session);
  (void)answer_with(failing(0), std::nullopt, "quillory_play", &session);
  (void)answer_with({{"outcome", "ok"}}, std::nullopt, "quillory_play", &session);
  for (int n = 1; n <= 32; ++n) (void)answer_with(failing(n), std::nullopt, "quillory_play", &session);

  const auto connected = test_support::queued_product_events(db_path_, "desktop.agent_connected");
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0]["tool"], "quillory_play");
  EXPECT_EQ(connected[0]["mcpSession"], "session-abc");
  const auto failed = test_support::queued_product_events(db_path_, "desktop.agent_tool_failed");
  ASSERT_EQ(failed.size(), 32u);
  EXPECT_EQ(failed[0]["reason"], "refused.code_0");
  EXPECT_EQ(failed[0]["tool"], "quillory_play");
  EXPECT_EQ(failed[31]["reason"], "refused.code_31");
  EXPECT_TRUE(session.connected.load());
}

}  // namespace
}  // namespace quillory::stage_host
