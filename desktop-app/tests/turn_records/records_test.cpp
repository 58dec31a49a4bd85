#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/json.h"
#include "testing/coordinator_emit/coordinator_emit.h"
#include "turn_records/chat_content.h"
#include "turn_records/coordinator_result.h"
#include "turn_records/envelopes.h"
#include "turn_records/live_state.h"

namespace quillory::turn_records {
namespace {

namespace fs = std::filesystem;
namespace emit = quillory::testing::coordinator_emit;
using common::ReadFault;

const std::string kProof = R"("processProof":{"reapedPids":[],"ownedPids":[]})";

std::string result_text(const std::string& extra = "") {
  return R"({"ok":true,"threadId":"t","assistantText":"",)" + kProof + extra + "}";
}

TEST(CoordinatorResultReader, Table) {
  auto least = read_coordinator_result(result_text());
  ASSERT_TRUE(least) << least.error().message;
  EXPECT_TRUE(least->assistant_messages.empty());
  EXPECT_FALSE(least->next_steps);
  EXPECT_FALSE(least->context_usage);
  EXPECT_EQ(coordinator_result_incomplete(*least), std::nullopt);

  struct Case {
    std::string text;
    ReadFault fault;
    std::string key;
  };
  const std::vector<Case> refused = {
      {R"({"ok":true,"threadId":"t","assistantText":""})", ReadFault::missing_key, "processProof"},
      {R"({"ok":true,"threadId":"t","assistantText":"","processProof":null})", ReadFault::invalid_type, ""},
      {result_text(R"(,"anything":{})"), ReadFault::unknown_key, "anything"},
      {result_text(R"(,"assistantMessages":null)"), ReadFault::invalid_type, ""},
      {result_text(R"(,"assistantMessages":[1])"), ReadFault::invalid_type, ""},
      {result_text(R"(,"textStreamReconnects":-1)"), ReadFault::invalid_value, ""},
      {result_text(R"(,"textStreamReconnects":1.5)"), ReadFault::invalid_type, ""},
      {result_text(R"(,"contextUsage":{"windowTokens":5})"), ReadFault::missing_key, "usedTokens"},
      {result_text(R"(,"contextUsage":{"usedTokens":5,"x":1})"), ReadFault::unknown_key, "x"},
      {R"({"ok":true,"threadId":"t","assistantText":"","processProof":{"reapedPids":[-1],"ownedPids":[]}})",
       ReadFault::invalid_value, ""},
      {R"({"ok":true,"threadId":"t","assistantText":"","processProof":{"reapedPids":[4294967296],"ownedPids":[]}})",
       ReadFault::invalid_value, ""},
      {R"({"ok":true,"threadId":"t","assistantText":"","processProof":{"reapedPids":[]}})", ReadFault::missing_key, "ownedPids"},
      {R"({"ok":true,"threadId":"t","assistantText":"","processProof":{"reapedPids":[],"ownedPids":null}})", ReadFault::invalid_type, ""},
      {result_text() + " x", ReadFault::syntax, ""},
  };
  for (const Case& c : refused) {
    auto read = read_coordinator_result(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().fault, c.fault) << c.text << " -> " << read.error().message;
    EXPECT_EQ(read.error().key, c.key) << c.text;
  }
  EXPECT_NE(read_coordinator_result(result_text(R"(,"zz":1)")).error().message.find("`ok`, `threadId`, `assistantText`"),
            std::string::npos);

  auto kept = read_coordinator_result(result_text(
      R"(,"note":null,"tip":null,"brief":null,"nextSteps":0,"playWhenDone":[],"launchStep":"","textStreamReconnects":0,)"
      R"("contextUsage":{"usedTokens":5},"assetMode":"Mixed","assetActionDropped":true)"));
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_FALSE(kept->note);
  EXPECT_EQ(kept->next_steps, nlohmann::json(0));
  EXPECT_EQ(kept->play_when_done, nlohmann::json::array());
  EXPECT_EQ(kept->launch_step, nlohmann::json(""));
  EXPECT_EQ(kept->text_stream_reconnects, 0u);
  EXPECT_EQ(kept->context_usage->used_tokens, 5u);
  EXPECT_FALSE(kept->context_usage->window_tokens);
  EXPECT_EQ(kept_asset_mode(*kept), std::nullopt);
  kept->asset_mode = "local_3";
  EXPECT_EQ(kept_asset_mode(*kept), "local_3");

  auto not_ok = read_coordinator_result(R"({"ok":false,"threadId":"t","assistantText":"",)" + kProof + "}");
  ASSERT_TRUE(not_ok);
  EXPECT_EQ(coordinator_result_incomplete(*not_ok), "local_director_response_incomplete");
  auto blank_thread = read_coordinator_result(R"({"ok":true,"threadId":"  ","assistantText":"",)" + kProof + "}");
  EXPECT_EQ(coordinator_result_incomplete(*blank_thread), "local_director_response_incomplete");
}

TEST(CoordinatorResultReader, SettlingSteps) {
  EXPECT_EQ(process_proof_line({{7}, {}}), std::nullopt);
  EXPECT_EQ(process_proof_line({{}, {}}), "director_turn_process_proof:survivors=0:reaped=false");
  EXPECT_EQ(process_proof_line({{1}, {2, 3}}), "director_turn_process_proof:survivors=2:reaped=true");

  EXPECT_EQ(split_reply_messages({"only one"}, "only one"), std::vector<std::string>{"only one"});
  EXPECT_EQ(split_reply_messages({"First.", "QUILLORY_STAGE_ACTION:{}\nSecond. "}, "First.\nSecond."),
            (std::vector<std::string>{"First.", "Second."}));
  EXPECT_EQ(split_reply_messages({"First.", "Second"}, "First.\nSecond."), std::vector<std::string>{"First.\nSecond."});
  EXPECT_EQ(split_reply_messages({}, "reply"), std::vector<std::string>{"reply"});

  EXPECT_EQ(common::write_json_compact(write_director_process_proof({{1}, {2}})), R"({"reapedPids":[1],"ownedPids":[2]})");
  auto proof = read_director_process_proof(R"({"ownedPids":[3],"reapedPids":[4294967295]})");
  ASSERT_TRUE(proof);
  EXPECT_EQ(proof->reaped_pids, std::vector<std::uint32_t>{4294967295u});
  EXPECT_EQ(read_director_process_proof(R"({"reapedPids":[1.0],"ownedPids":[]})").error().fault, ReadFault::invalid_type);
  EXPECT_EQ(read_director_process_proof("null").error().fault, ReadFault::invalid_type);
}

const std::string kLiveLeast = R"({"atMs":1000,"silence":{}})";

TEST(LiveStateReader, Table) {
  auto least = read_coordinator_turn_live_state(kLiveLeast);
  ASSERT_TRUE(least) << least.error().message;
  EXPECT_FALSE(least->settled);
  EXPECT_FALSE(least->asks);
  const auto with = [](const std::string& extra) { return R"({"atMs":1000,"silence":{})" + extra + "}"; };
  struct Case {
    std::string text;
    bool reads;
  };
  const std::vector<Case> cases = {
      {R"({"atMs":1000})", false},
      {R"({"atMs":1000,"silence":null})", false},
      {R"({"silence":{}})", false},
      {with(R"(,"settled":null)"), false},
      {with(R"(,"asks":null,"agents":null,"connectorToolCalls":null,"runningAgents":null,"engine":null,"thread":null,)"
            R"("askingAgent":null,"threadResumeCode":null,"threadSaveCode":null)"),
       true},
      {with(R"(,"runningAgents":4294967296)"), false},
      {with(R"(,"runningAgents":0)"), true},
      {R"({"atMs":1.0,"silence":{}})", false},
      {R"({"atMs":-1,"silence":{}})", false},
      {R"({"atMs":1,"silence":{"extra":1}})", false},
      {with(R"(,"asks":{"shown":1,"permissions":0,"questions":1,"permissionTools":[]})"), false},
      {with(R"(,"asks":{"shown":1,"permissions":0,"questions":1,"permissionTools":[],"mostWaiting":1})"), true},
      {with(R"(,"agents":{"started":1})"), false},
      {with(R"(,"agents":{"started":1,"background":0,"x":0})"), false},
      {with(R"(,"agents":{"started":1,"background":4294967296})"), false},
      {kLiveLeast + " x", false},
      {"{\"atMs\":1,\"silence\":{},\"engine\":\"\xff\"}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_coordinator_turn_live_state(c.text).has_value(), c.reads) << c.text;

  auto agents = read_coordinator_agents_evidence(R"({"background":1})");
  ASSERT_FALSE(agents);
  EXPECT_EQ(agents.error().key, "started");
  auto asks = read_coordinator_asks_evidence(R"({"shown":1,"permissions":0,"questions":1,"permissionTools":["a"],"mostWaiting":2})");
  ASSERT_TRUE(asks);
  EXPECT_EQ(asks->always_allowed, 0u);
  auto tools = read_coordinator_turn_live_state(with(R"(,"connectorToolCalls":{"search":1,"search":3,"fetch":2})"));
  ASSERT_TRUE(tools);
  EXPECT_EQ(*tools->connector_tool_calls, (std::map<std::string, std::uint32_t>{{"fetch", 2}, {"search", 3}}));
}

TEST(LiveStateReader, ConsumerRulesAgainstAFakeClock) {
  const auto state = [](const std::string& extra) {
    return *read_coordinator_turn_live_state(R"({"atMs":1000,"silence":{"silentForMs":10,"askOpenForMs":5,"suspendedMs":7})" + extra + "}");
  };
  // The clock is whatever the consumer says it is: before, at and after the state was written.
  EXPECT_EQ(live_state_age_ms(state(""), 500), 0u);
  EXPECT_EQ(live_state_age_ms(state(""), 1000), 0u);
  EXPECT_EQ(live_state_age_ms(state(""), 4000), 3000u);
  const CoordinatorSilenceEvidence later = silence_as_of(state(""), 4000);
  EXPECT_EQ(later.silent_for_ms, 3010u);
  EXPECT_EQ(later.ask_open_for_ms, 3005u);
  EXPECT_EQ(later.suspended_ms, 7u);
  EXPECT_FALSE(later.active_item_age_ms);
  auto saturating = state("");
  saturating.silence.silent_for_ms = UINT64_MAX - 1;
  EXPECT_EQ(silence_as_of(saturating, 4000).silent_for_ms, UINT64_MAX);

  EXPECT_EQ(live_running_agents(state(R"(,"runningAgents":999)")), 999u);
  EXPECT_EQ(live_running_agents(state(R"(,"runningAgents":0)")), std::nullopt);
  EXPECT_EQ(live_running_agents(state(R"(,"runningAgents":1000)")), std::nullopt);
  EXPECT_EQ(live_running_agents(state(R"(,"runningAgents":3,"settled":true)")), std::nullopt);
  EXPECT_EQ(live_asking_agent(state(R"(,"askingAgent":"builder")")), "builder");
  EXPECT_EQ(live_asking_agent(state(R"(,"askingAgent":"a\nb")")), std::nullopt);
  EXPECT_EQ(live_asking_agent(state(R"(,"askingAgent":")" + std::string(481, 'a') + "\"")), std::nullopt);
  EXPECT_TRUE(live_ask_open(state("")));
  EXPECT_FALSE(live_ask_open(*read_coordinator_turn_live_state(R"({"atMs":1,"silence":{},"askingAgent":"x"})")));
  EXPECT_TRUE(is_kept_thread_code("resume_failed_2"));
  EXPECT_FALSE(is_kept_thread_code("Resume"));
  EXPECT_FALSE(is_kept_thread_code(std::string(129, 'a')));
}

class LiveStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("quillory-live-" + std::to_string(random()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(LiveStateFile, ReadsByOperationIdAndRefusesWhatItMustNot) {
  const emit::Json running = emit::Json::parse(R"({"atMs":1,"silence":{},"runningAgents":3})");
  ASSERT_TRUE(emit::write_live_state(root_.string(), "op-1", running, true));
  EXPECT_EQ(read_live_running_agents(root_.string(), "op-1"), 3u);
  EXPECT_EQ(read_live_running_agents(root_.string(), "op-2"), std::nullopt);
  EXPECT_EQ(read_live_running_agents(root_.string(), "../op-1"), std::nullopt);

  ASSERT_TRUE(emit::write_live_state(root_.string(), "op-1", emit::Json::parse(R"({"atMs":1,"silence":{},"runningAgents":3,"settled":true})"), false));
  EXPECT_EQ(read_live_running_agents(root_.string(), "op-1"), std::nullopt);

  // A torn write is no live state; so is a link in place of the file.
  std::ofstream(root_ / "director-turn-live-v1" / "op-3.json") << R"({"atMs":1,"silence":{"silentF)";
  EXPECT_FALSE(read_turn_live_state_file(root_.string(), "op-3"));
  std::ofstream(root_ / "target.json") << running.dump();
  fs::create_symlink(root_ / "target.json", root_ / "director-turn-live-v1" / "op-4.json");
  EXPECT_FALSE(read_turn_live_state_file(root_.string(), "op-4"));
  std::ofstream(root_ / "director-turn-live-v1" / "op-5.json") << "{\"atMs\":1,\"silence\":{},\"engine\":\"\xff\"}";
  EXPECT_FALSE(read_turn_live_state_file(root_.string(), "op-5"));
}

TEST_F(LiveStateFile, MarksAMissingProjectFolderOnce) {
  EXPECT_EQ(mark_project_folder_missing("git_failed", root_.string()), "git_failed");
  const std::string gone = (root_ / "gone").string();
  EXPECT_EQ(mark_project_folder_missing("git_failed", gone), "project_folder_missing:git_failed");
  EXPECT_EQ(mark_project_folder_missing("project_folder_missing:git_failed", gone), "project_folder_missing:git_failed");
}

TEST(ChatContent, Writers) {
  TurnResultPayload payload;
  payload.assistant_text = "Hi";
  payload.thread_id = "t";
  payload.process_proof = {{1}, {}};
  EXPECT_EQ(common::write_json_sorted_compact(write_turn_result_payload(payload)),
            R"({"assistantText":"Hi","brief":null,"changeReach":null,"nextSteps":null,"playWhenDone":null,)"
            R"("processProof":{"ownedPids":[],"reapedPids":[1]},"projectFindingsAdded":null,"stageResult":null,"threadId":"t"})");
  EXPECT_EQ(common::write_json_compact(write_connector_entry({"i", "n", "u", "c", std::nullopt})),
            R"({"id":"i","name":"n","url":"u","credential":"c"})");
  EXPECT_EQ(common::write_json_compact(write_held_path_entry({"a.gd", "editor"})), R"({"path":"a.gd","heldBy":"editor"})");
  CoordinatorOwnAiUsageWindow window;
  window.limiting = true;
  EXPECT_EQ(common::write_json_compact(write_own_ai_usage_window(window)),
            R"({"minutes":null,"scope":null,"usedPercent":null,"resetsAt":null,"limiting":true})");
  EXPECT_EQ(format_coordinator_action_message({.call_id = "c", .tool = "t", .status = ToolCallStatus::done, .agent = AgentActivity{}}),
            R"(QUILLORY_ACTION:{"agent":{},"callId":"c","status":"done","tool":"t"})");
}

TEST(ChatContent, AskMessageMatchesTheSortedWriter) {
  std::vector<CoordinatorAskQuestionEnvelope> questions(2);
  questions[0] = {"k-1", "Why \"so\"?\n\t\x01\\ \xC3\xA9/", "Head", {{"A", ""}, {"B", "b\r"}}, std::nullopt};
  questions[1] = {"k_2", "q", std::nullopt, {}, "More"};
  nlohmann::json expected = {{"requestId", "-3"}, {"questions", nlohmann::json::array()}};
  for (const auto& question : questions) {
    nlohmann::json options = nlohmann::json::array();
    for (const auto& option : question.options) options.push_back({{"label", option.label}, {"description", option.description}});
    expected["questions"].push_back({{"key", question.key}, {"question", question.question},
                                     {"header", question.header ? nlohmann::json(*question.header) : nlohmann::json()},
                                     {"detail", question.detail ? nlohmann::json(*question.detail) : nlohmann::json()},
                                     {"options", options}});
  }
  EXPECT_EQ(format_coordinator_ask_message("-3", questions), "QUILLORY_ASK:" + common::write_json_sorted_compact(expected));
}

TEST(EnvelopeReaders, HeaderAndWindows) {
  auto probe = read_coordinator_envelope_probe(R"({"x":{"y":[1,2]},"v":1,"t":"delta","z":null})");
  ASSERT_TRUE(probe);
  EXPECT_TRUE(probe_version_is_one(*probe));
  EXPECT_EQ(probe->t, "delta");
  EXPECT_FALSE(read_coordinator_envelope_probe(R"({"v":1,"v":1})"));
  EXPECT_FALSE(probe_version_is_one(*read_coordinator_envelope_probe(R"({"v":null,"t":null})")));
  auto window = read_own_ai_usage_window(R"({"usedPercent":12,"limiting":false})");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->used_percent, 12.0);
  EXPECT_EQ(read_own_ai_usage_window(R"({"usedPercent":1})").error().key, "limiting");
  auto failure = read_coordinator_failure_envelope(
      R"({"event":{"local_desktop_director_turn_failed":null},"code":"local_director_usage_limit_reached","lifecycleDisposition":"close"})");
  ASSERT_TRUE(failure) << failure.error().message;
  EXPECT_EQ(failure->code_text(), "local_director_usage_limit_reached");
  EXPECT_EQ(failure->lifecycle_disposition, CoordinatorLifecycleDisposition::close);
  EXPECT_EQ(read_coordinator_failure_envelope(R"({"event":"x","code":"local_director_offline","lifecycleDisposition":"close"})")
                .error().fault,
            ReadFault::unknown_variant);
  EXPECT_EQ(read_coordinator_failure_envelope(R"({"event":5,"code":"local_director_offline","lifecycleDisposition":"close"})")
                .error().fault,
            ReadFault::invalid_type);
}

}  // namespace
}  // namespace quillory::turn_records
