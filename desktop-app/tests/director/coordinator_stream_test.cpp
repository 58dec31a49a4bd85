#include "director/coordinator_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "director/coordinator_failure.h"
#include "local_models/prompt_progress.h"
#include "testing/coordinator_emit/coordinator_emit.h"

namespace quillory::director {
namespace {

namespace emit = quillory::testing::coordinator_emit;
using emit::Json;

const emit::TurnIds kIds{"chat-1", "op-1"};

// Feeds the lines, in order, to one stream; answers the event kinds and the finish.
struct Fed {
  std::vector<std::size_t> events;  // variant index per line (0: nothing)
  std::string finish;               // the result text or the failure code
};

Fed feed(const std::vector<std::string>& bytes_of_lines) {
  CoordinatorEnvelopeStream stream(kIds.chat_id, kIds.operation_id);
  Fed fed;
  for (const std::string& bytes : bytes_of_lines) {
    CoordinatorLine line;
    line.bytes = bytes;
    if (!bytes.empty() && bytes.back() == '\n') {
      line.bytes.remove_suffix(1);
    } else {
      line.form = CoordinatorLineForm::unterminated;
    }
    fed.events.push_back(dispatch_coordinator_envelope(stream, line).index());
  }
  auto finished = finish_coordinator_envelopes(stream);
  fed.finish = finished ? *finished : finished.error().text();
  return fed;
}

std::string code_of(const std::vector<std::string>& lines) { return feed(lines).finish; }

std::string big(std::size_t bytes, char fill = 'a') { return std::string(bytes, fill); }

const std::string kResult = emit::result(kIds, 3, emit::sound_result()).bytes();

TEST(CoordinatorStream, SequenceAndIdentity) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"seq 0 first", {emit::delta(kIds, 0, "a").bytes()}, "local_director_response_envelope_sequence_invalid"},
      {"seq 2 first", {emit::delta(kIds, 2, "a").bytes()}, "local_director_response_envelope_sequence_invalid"},
      {"repeated seq with a wrong chat",
       {emit::delta(kIds, 1, "a").bytes(), emit::delta({"other", "op-1"}, 1, "b").bytes()},
       "local_director_response_envelope_sequence_invalid"},
      {"right seq, wrong chat",
       {emit::delta({"other", "op-1"}, 1, "a").bytes()},
       "local_director_response_envelope_operation_mismatch"},
      {"right seq, wrong operation",
       {emit::delta({"chat-1", "op-2"}, 1, "a").bytes()},
       "local_director_response_envelope_operation_mismatch"},
  };
  for (const Case& c : cases) EXPECT_EQ(code_of(c.lines), c.code) << c.name;
  // 1, 2, 3 on a delta, a thread and a result are all taken.
  const Fed fed = feed({emit::delta(kIds, 1, "a").bytes(), emit::thread(kIds, 2, "t-1").bytes(), kResult});
  EXPECT_EQ(fed.events, (std::vector<std::size_t>{2, 4, 0}));
  EXPECT_EQ(fed.finish, R"({"assistantText":"Done.","ok":true,"processProof":{"ownedPids":[],"reapedPids":[4242]},"threadId":"thread-1"})");
}

TEST(CoordinatorStream, HeaderRules) {
  struct Case {
    const char* name;
    std::string line;
    std::string code;
  };
  const std::string version = "local_director_response_envelope_version_unsupported";
  const std::vector<Case> cases = {
      {"v 1.0", emit::delta(kIds, 1, "a").version(1.0).bytes(), version},
      {"v \"1\"", emit::delta(kIds, 1, "a").version("1").bytes(), version},
      {"v 2", emit::delta(kIds, 1, "a").version(2).bytes(), version},
      {"v absent", emit::delta(kIds, 1, "a").drop("v").bytes(), version},
      {"v absent, t absent", emit::delta(kIds, 1, "a").drop("v").drop("t").bytes(), version},
      {"v true", emit::delta(kIds, 1, "a").version(true).bytes(), version},
      {"t Delta", emit::delta(kIds, 1, "a").kind("Delta").bytes(), "local_director_response_envelope_invalid:type"},
      {"t absent", emit::delta(kIds, 1, "a").drop("t").bytes(), "local_director_response_envelope_invalid:type"},
      {"key x", emit::delta(kIds, 1, "a").extra("x", 1).bytes(), "local_director_response_envelope_invalid:delta:unknown_x"},
      {"key x-y", emit::delta(kIds, 1, "a").extra("x-y", 1).bytes(), "local_director_response_envelope_invalid:delta:data"},
      {"m null", emit::delta(kIds, 1, "a", 0).null_key("m").bytes(), "local_director_response_envelope_invalid:delta:invalid_type"},
      {"text missing", emit::delta(kIds, 1, "a").drop("text").bytes(), "local_director_response_envelope_invalid:delta:missing_text"},
      {"empty text", emit::delta(kIds, 1, "").bytes(), "local_director_response_envelope_invalid:delta:text_length"},
      {"16385 bytes", emit::delta(kIds, 1, big(16385)).bytes(), "local_director_response_envelope_invalid:delta:text_length"},
      {"t twice", R"({"v":1,"t":"delta","t":"delta"})" "\n", ""},
      {"t a number", R"({"v":1,"t":5})" "\n", ""},
      {"valid envelope then more text", emit::delta(kIds, 1, "a").body() + " x\n", ""},
      {"blank line", "\n", ""},
      {"thread id with a slash", emit::thread(kIds, 1, "a/b").bytes(), "local_director_response_envelope_invalid:thread:thread_id"},
      {"thread id of 513", emit::thread(kIds, 1, big(513)).bytes(), "local_director_response_envelope_invalid:thread:thread_id"},
      {"result 42", emit::result(kIds, 1, 42).bytes(), "local_director_response_envelope_invalid:result:not_object"},
      {"result null", emit::result(kIds, 1, nullptr).bytes(), "local_director_response_envelope_invalid:result:not_object"},
      {"result missing", emit::result(kIds, 1, 1).drop("result").bytes(), "local_director_response_envelope_invalid:result:missing_result"},
      {"progress negative", emit::progress(kIds, 1, 1, 2).set("processed", -1).bytes(), "local_director_response_envelope_invalid:progress:invalid_value"},
      {"progress fraction", emit::progress(kIds, 1, 1, 2).set("processed", 1.5).bytes(), "local_director_response_envelope_invalid:progress:invalid_type"},
      {"progress total missing", emit::progress(kIds, 1, 1, 2).drop("total").bytes(), "local_director_response_envelope_invalid:progress:missing_total"},
      {"stall afterMs missing", emit::stall(kIds, 1, 5, Json::object()).drop("afterMs").bytes(), "local_director_response_envelope_invalid:stall:missing_afterMs"},
      {"stall silence null", emit::stall(kIds, 1, 5, nullptr).bytes(), "local_director_response_envelope_invalid:stall:invalid_type"},
      {"limits minutes past u32", emit::limits(kIds, 1, "claude", Json::array({{{"minutes", 4294967296ULL}, {"resetsAt", 1}, {"limiting", true}}})).bytes(), "local_director_response_envelope_invalid:limits:invalid_value"},
      {"limits unknown window key", emit::limits(kIds, 1, "claude", Json::array({{{"resetsAt", 1}, {"limiting", true}, {"zone", 1}}})).bytes(), "local_director_response_envelope_invalid:limits:unknown_zone"},
  };
  for (const Case& c : cases) {
    const std::string code = code_of({c.line});
    if (c.code.empty()) {
      EXPECT_TRUE(code.starts_with("local_director_response_invalid:") && code.find(" at line 1 column ") != std::string::npos)
          << c.name << ": " << code;
    } else {
      EXPECT_EQ(code, c.code) << c.name;
    }
  }
}

TEST(CoordinatorStream, LineLimitsAndStates) {
  // 1,048,576 bytes are taken; one more is refused.
  const std::string at_limit = emit::delta(kIds, 1, "a").pad_to(1'048'576).bytes();
  ASSERT_EQ(at_limit.size(), 1'048'577u);
  EXPECT_EQ(feed({at_limit}).events, std::vector<std::size_t>{2});
  EXPECT_EQ(code_of({emit::delta(kIds, 1, "a").pad_to(1'048'577).bytes()}), "local_director_response_envelope_oversize");

  const std::string result1 = emit::result(kIds, 1, Json::object()).bytes();
  EXPECT_EQ(feed({result1}).finish, "{}");
  EXPECT_EQ(code_of({result1, emit::delta(kIds, 2, "a").bytes()}), "local_director_response_envelope_trailing");
  EXPECT_EQ(code_of({result1, emit::result(kIds, 2, Json::object()).bytes()}), "local_director_response_envelope_trailing");
  EXPECT_EQ(code_of({result1, emit::delta(kIds, 2, "a").pad_to(1'048'577).bytes()}),
            "local_director_response_envelope_oversize");
  EXPECT_EQ(code_of({emit::delta(kIds, 1, "a").without_line_feed().bytes()}),
            "local_director_response_invalid:unterminated_line");
  // The first refusal sticks: a later sound result is not read.
  EXPECT_EQ(code_of({emit::delta(kIds, 1, "a").version(2).bytes(), emit::result(kIds, 1, Json::object()).bytes()}),
            "local_director_response_envelope_version_unsupported");
  // No result is incomplete.
  EXPECT_EQ(code_of({emit::delta(kIds, 1, "a").bytes()}), "local_director_response_incomplete");
  EXPECT_EQ(code_of({}), "local_director_response_incomplete");
}

TEST(CoordinatorStream, FactsDropWithoutRefusalButUseTheirSeq) {
  CoordinatorEnvelopeStream stream(kIds.chat_id, kIds.operation_id);
  const auto line = [](const std::string& bytes) { return CoordinatorLine{CoordinatorLineForm::complete, std::string_view(bytes).substr(0, bytes.size() - 1)}; };
  for (const auto& [seq, name, value] : std::vector<std::tuple<int, std::string, std::string>>{
           {1, "Window", "800x600"}, {2, "budget", "x"}, {3, "window", "   "}}) {
    const std::string bytes = emit::fact(kIds, static_cast<std::uint64_t>(seq), name, value).bytes();
    EXPECT_EQ(dispatch_coordinator_envelope(stream, line(bytes)).index(), 0u) << name;
  }
  EXPECT_FALSE(stream.refusal);
  EXPECT_EQ(stream.last_seq, 3u);
  const std::string padded = emit::fact(kIds, 4, "release", "  " + big(200, 'r') + "  ").bytes();
  auto event = dispatch_coordinator_envelope(stream, line(padded));
  ASSERT_TRUE(std::holds_alternative<FactEvent>(event));
  EXPECT_EQ(std::get<FactEvent>(event).value, big(200, 'r'));
}

Json question(std::string key, std::size_t question_bytes = 5) {
  return Json{{"key", std::move(key)}, {"question", big(question_bytes, 'q')}};
}

TEST(CoordinatorStream, AskLimits) {
  const std::string ok = "";
  const std::string questions = "local_director_response_envelope_invalid:ask:questions";
  const auto many = [](std::size_t count) {
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(question("k" + std::to_string(i), 16000));
    return list;
  };
  Json with_options = question("k");
  with_options["options"] = Json::array();
  for (int i = 0; i < 7; ++i) with_options["options"].push_back({{"label", "l"}, {"description", ""}});
  Json eight_maximal = Json::array();
  for (int i = 0; i < 8; ++i) eight_maximal.push_back({{"key", "k" + std::to_string(i)}, {"question", big(16000)}, {"detail", big(24000)}});
  struct Case {
    const char* name;
    Json request_id;
    Json questions;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"eight questions", "r-1", many(8), ok},
      {"nine questions", "r-1", many(9), questions},
      {"no questions", "r-1", Json::array(), questions},
      {"questions a string", "r-1", "x", "local_director_response_envelope_invalid:ask:invalid_type"},
      {"integer id 17", 17, many(1), ok},
      {"integer id -3", -3, many(1), ok},
      {"fraction id", 1.5, many(1), "local_director_response_envelope_invalid:ask:data"},
      {"boolean id", true, many(1), "local_director_response_envelope_invalid:ask:data"},
      {"null id", nullptr, many(1), "local_director_response_envelope_invalid:ask:data"},
      {"id past i64", 9223372036854775808ULL, many(1), "local_director_response_envelope_invalid:ask:data"},
      {"id of 161", big(161), many(1), questions},
      {"id with a slash", "a/b", many(1), questions},
      {"id of signs", "a-b.c:d_e", many(1), ok},
      {"key of 65", "r", Json::array({question(big(65))}), questions},
      {"key with a dot", "r", Json::array({question("a.b")}), questions},
      {"question of 16001", "r", Json::array({question("k", 16001)}), questions},
      {"seven options", "r", Json::array({with_options}), questions},
      {"options null", "r", Json::array({Json{{"key", "k"}, {"question", "q"}, {"options", nullptr}}}), "local_director_response_envelope_invalid:ask:invalid_type"},
      {"header null", "r", Json::array({Json{{"key", "k"}, {"question", "q"}, {"header", nullptr}}}), ok},
      {"header empty", "r", Json::array({Json{{"key", "k"}, {"question", "q"}, {"header", ""}}}), questions},
      {"header 201", "r", Json::array({Json{{"key", "k"}, {"question", "q"}, {"header", big(201)}}}), questions},
      {"detail 24001", "r", Json::array({Json{{"key", "k"}, {"question", "q"}, {"detail", big(24001)}}}), questions},
      {"option without description", "r", Json::array({Json{{"key", "k"}, {"question", "q"}, {"options", Json::array({Json{{"label", "l"}}})}}}), "local_director_response_envelope_invalid:ask:missing_description"},
      {"title in a question", "r", Json::array({Json{{"key", "k"}, {"question", "q"}, {"title", "t"}}}), "local_director_response_envelope_invalid:ask:unknown_title"},
      // Every limit holds, but the chat could not take the message: refused, not dropped later.
      {"eight maximal questions", "r", eight_maximal, questions},
  };
  for (const Case& c : cases) {
    const std::string code = code_of({emit::ask(kIds, 1, c.request_id, c.questions).bytes()});
    EXPECT_EQ(code, c.code.empty() ? "local_director_response_incomplete" : c.code) << c.name;
  }
  CoordinatorEnvelopeStream stream(kIds.chat_id, kIds.operation_id);
  const std::string line = emit::ask(kIds, 1, 17, Json::array({question("k")})).body();
  auto event = dispatch_coordinator_envelope(stream, {CoordinatorLineForm::complete, line});
  ASSERT_TRUE(std::holds_alternative<AskEvent>(event));
  EXPECT_EQ(std::get<AskEvent>(event).content,
            R"(QUILLORY_ASK:{"questions":[{"detail":null,"header":null,"key":"k","options":[],"question":"qqqqq"}],"requestId":"17"})");
  const std::string once = emit::ask(kIds, 1, "r", many(1)).body();
  EXPECT_EQ(code_of({once.substr(0, once.size() - 1) + R"(,"seq":1})" "\n"}),
            "local_director_response_envelope_invalid:ask:duplicate_seq");
}

TEST(CoordinatorStream, ToolChecksInTheirOrder) {
  struct Case {
    const char* name;
    emit::EnvelopeLine line;
    std::string label;  // "" accepted
  };
  const auto done = [] { return emit::tool(kIds, 1, "call-1", "edit_file", "done"); };
  const auto running = [] { return emit::tool(kIds, 1, "call-1", "edit_file", "running"); };
  const std::vector<Case> cases = {
      {"plain done", done(), ""},
      {"status Done", done().set("status", "Done"), "status"},
      {"tool capital", done().set("tool", "Edit"), "tool"},
      {"tool digit first", done().set("tool", "1edit"), "tool"},
      {"tool 161", done().set("tool", big(161)), "tool"},
      {"tool 160", done().set("tool", big(160)), ""},
      {"call id slash", done().set("callId", "a/b"), "call_id"},
      {"call id 161", done().set("callId", big(161)), "call_id"},
      {"code capital", done().set("code", "Bad"), "code"},
      {"detail 4096", done().set("detail", big(4096)), ""},
      {"detail 4097", done().set("detail", big(4097)), "detail"},
      {"detail carriage return", done().set("detail", "a\r\nb"), "detail"},
      {"detail tab and line feed", done().set("detail", "a\tb\nc"), ""},
      {"reason", done().set("reason", "-x"), "reason"},
      {"argument space", done().set("argument", "a b"), "argument"},
      {"argument path", done().set("argument", "items[*].name_2"), ""},
      {"file kind", done().set("fileKind", "A"), "file_kind"},
      {"discard unrecorded", done().set("discardUnrecorded", "Keep"), "discard_unrecorded"},
      {"output 8193", done().set("output", big(8193)), "output"},
      {"diff 24577", done().set("diff", big(24577)), "diff"},
      {"diff 24576", done().set("diff", big(24576)), ""},
      {"run errors 0 with first", done().set("runErrors", {{"count", 0}, {"first", "x"}}), "run_errors"},
      {"run errors 3 without first", done().set("runErrors", {{"count", 3}}), "run_errors"},
      {"run errors first blank", done().set("runErrors", {{"count", 1}, {"first", "   "}}), "run_errors"},
      {"run errors first tab", done().set("runErrors", {{"count", 1}, {"first", "a\tb"}}), "run_errors"},
      {"run errors 0 alone", done().set("runErrors", {{"count", 0}}), ""},
      {"running with empty output", running().set("output", ""), "step_while_running"},
      {"running with exit code", running().set("exitCode", 0), "step_while_running"},
      {"running with detail", running().set("detail", "d"), ""},
      {"parent empty", done().set("parentCallId", ""), "parent_call_id"},
      {"parent null", done().set("parentCallId", nullptr), ""},
      {"agent kind Agent", done().set("agent", {{"kind", "Agent"}}), "agent"},
      {"agent kind empty", done().set("agent", {{"kind", ""}}), "agent"},
      {"agent report 65537", done().set("agent", {{"report", big(65537)}}), "agent"},
      {"agent role 257", done().set("agent", {{"role", big(257)}}), "agent"},
      {"agent prompt carriage return", done().set("agent", {{"prompt", "a\rb"}}), "agent"},
      {"agent empty", done().set("agent", Json::object()), ""},
  };
  for (const Case& c : cases) {
    const std::string code = code_of({c.line.bytes()});
    EXPECT_EQ(code, c.label.empty() ? "local_director_response_incomplete"
                                    : "local_director_response_envelope_invalid:tool:" + c.label)
        << c.name;
  }
  struct ReadCase {
    const char* name;
    emit::EnvelopeLine line;
    std::string reason;
  };
  const std::vector<ReadCase> reads = {
      {"status missing", done().drop("status"), "missing_status"},
      {"status null", done().set("status", nullptr), "invalid_type"},
      {"exit code fraction", done().set("exitCode", 1.5), "invalid_type"},
      {"exit code string", done().set("exitCode", "1"), "invalid_type"},
      {"exit code past i64", done().set("exitCode", 9223372036854775808ULL), "invalid_value"},
      {"run errors without count", done().set("runErrors", Json::object()), "missing_count"},
      {"agent with name", done().set("agent", {{"name", "x"}}), "unknown_name"},
      {"agent background 1", done().set("agent", {{"background", 1}}), "invalid_type"},
      {"agent steps -1", done().set("agent", {{"steps", -1}}), "invalid_value"},
      {"code twice", done(), "duplicate_code"},
  };
  for (const ReadCase& c : reads) {
    std::string bytes = c.line.bytes();
    if (std::string(c.name) == "code twice") bytes = c.line.body().substr(0, c.line.body().size() - 1) + R"(,"code":"a","code":"b"})" "\n";
    EXPECT_EQ(code_of({bytes}), "local_director_response_envelope_invalid:tool:" + c.reason) << c.name;
  }
}

TEST(CoordinatorStream, ToolCallAndActionMessage) {
  CoordinatorEnvelopeStream stream(kIds.chat_id, kIds.operation_id);
  const auto call_of = [&](const emit::EnvelopeLine& line) {
    const std::string body = line.body();
    auto event = dispatch_coordinator_envelope(stream, {CoordinatorLineForm::complete, body});
    EXPECT_TRUE(std::holds_alternative<turn_records::CoordinatorToolCall>(event)) << stream.refusal.value_or("");
    return std::get<turn_records::CoordinatorToolCall>(event);
  };
  auto done = call_of(emit::tool(kIds, 1, "c", "edit", "done").set("reason", "why").set("discardUnrecorded", "x").set("output", ""));
  EXPECT_EQ(done.reason, "why");
  EXPECT_FALSE(done.discard_unrecorded);
  EXPECT_EQ(turn_records::format_coordinator_action_message(done), R"(QUILLORY_ACTION:{"callId":"c","status":"done","tool":"edit"})");
  auto failed = call_of(emit::tool(kIds, 2, "c", "edit", "failed")
                            .set("reason", "why")
                            .set("discardUnrecorded", "x")
                            .set("exitCode", -1)
                            .set("agent", {{"kind", "command"}, {"background", false}, {"waiting", true}, {"role", ""}, {"steps", 2}}));
  EXPECT_EQ(failed.discard_unrecorded, "x");
  EXPECT_EQ(turn_records::format_coordinator_action_message(failed, turn_records::ToolPicture{"ab", 2, 3}),
            R"(QUILLORY_ACTION:{"agent":{"kind":"command","steps":2,"waiting":true},"callId":"c","exitCode":-1,)"
            R"("picture":{"height":3,"sha256":"ab","width":2},"reason":"why","status":"failed","tool":"edit"})");
}

TEST(CoordinatorStream, StallAndLimitsDropWithoutRefusal) {
  CoordinatorEnvelopeStream stream(kIds.chat_id, kIds.operation_id);
  const auto dispatch = [&](const emit::EnvelopeLine& line) {
    const std::string body = line.body();
    return dispatch_coordinator_envelope(stream, {CoordinatorLineForm::complete, body});
  };
  const Json window = {{"usedPercent", 10}, {"limiting", false}};
  std::uint64_t seq = 0;
  EXPECT_EQ(dispatch(emit::stall(kIds, ++seq, 5, {{"lastItemTool", "bad tool"}})).index(), 0u);
  EXPECT_TRUE(std::holds_alternative<StallEvent>(dispatch(emit::stall(kIds, ++seq, 5, {{"lastItemTool", "blender_x"}, {"silentForMs", 3}}))));
  const std::vector<Json> dropped = {
      Json::array(),
      Json::array({window, window, window, window, window, window, window, window, window}),
      Json::array({{{"limiting", true}}}),
      Json::array({{{"usedPercent", 1000.5}, {"limiting", true}}}),
      Json::array({{{"usedPercent", -1}, {"limiting", true}}}),
      Json::array({{{"minutes", 0}, {"usedPercent", 1}, {"limiting", true}}}),
      Json::array({{{"scope", "   "}, {"usedPercent", 1}, {"limiting", true}}}),
      Json::array({{{"scope", big(65)}, {"usedPercent", 1}, {"limiting", true}}}),
  };
  for (const Json& windows : dropped) EXPECT_EQ(dispatch(emit::limits(kIds, ++seq, "claude", windows)).index(), 0u) << windows.dump();
  EXPECT_EQ(dispatch(emit::limits(kIds, ++seq, "openai", Json::array({window}))).index(), 0u);
  EXPECT_EQ(dispatch(emit::limits(kIds, ++seq, "claude", Json::array({window})).set("status", "Allowed")).index(), 0u);
  std::string accented;
  for (int i = 0; i < 64; ++i) accented += "\xC3\xA9";
  Json eight = Json::array();
  for (int i = 0; i < 8; ++i) eight.push_back({{"usedPercent", 1000}, {"scope", accented}, {"limiting", i == 0}});
  EXPECT_TRUE(std::holds_alternative<LimitsEvent>(dispatch(emit::limits(kIds, ++seq, "chatgpt", eight))));
  EXPECT_FALSE(stream.refusal);
  EXPECT_EQ(stream.last_seq, seq);
}

TEST(CoordinatorStream, ProgressGoesToTheSlot) {
  local_models::clear_prompt_progress();
  EXPECT_EQ(code_of({emit::progress(kIds, 1, 12, 10).bytes()}), "local_director_response_incomplete");
  EXPECT_EQ(local_models::read_prompt_progress("chat-1"), (local_models::PromptProgress{10, 10}));
  EXPECT_EQ(code_of({emit::progress(kIds, 2, 3, 10).bytes()}), "local_director_response_envelope_sequence_invalid");
  EXPECT_EQ(local_models::read_prompt_progress("chat-1"), (local_models::PromptProgress{10, 10}));
  local_models::clear_prompt_progress();
}

TEST(CoordinatorStream, MutatedLinesNeverCrash) {
  std::mt19937 random(7);
  const std::vector<std::string> seeds = {
      emit::delta(kIds, 1, "hello").body(),
      emit::tool(kIds, 1, "c", "t", "done").set("agent", {{"role", "r"}, {"steps", 1}}).set("runErrors", {{"count", 1}, {"first", "e"}}).body(),
      emit::ask(kIds, 1, 5, Json::array({Json{{"key", "k"}, {"question", "q"}, {"options", Json::array({Json{{"label", "l"}, {"description", "d"}}})}}})).body(),
      emit::result(kIds, 1, emit::sound_result()).body(),
      emit::limits(kIds, 1, "claude", Json::array({{{"usedPercent", 1.5}, {"limiting", true}}})).body(),
  };
  // A line that begins with its header as the coordinator writes it skips the separate header
  // reading; a leading space forces that reading. Both must end the same way (the position in
  // a message moves by the one space).
  const auto without_position = [](std::string code) {
    const std::size_t at = code.find(" at line ");
    return at == std::string::npos ? code : code.substr(0, at);
  };
  const auto both_ways = [&](const std::string& line) {
    EXPECT_EQ(without_position(code_of({line + "\n"})), without_position(code_of({" " + line + "\n"}))) << line;
  };
  for (const std::string& seed : seeds) {
    for (std::size_t cut = 0; cut <= seed.size(); ++cut) both_ways(seed.substr(0, cut));
    for (int round = 0; round < 300; ++round) {
      std::string mutated = seed;
      for (int flips = 0; flips < 3; ++flips) mutated[random() % mutated.size()] = static_cast<char>(random() % 256);
      both_ways(mutated);
    }
  }
  const std::string brackets(1'048'576, '[');
  EXPECT_EQ(code_of({brackets + "\n"}),
            "local_director_response_invalid:invalid type: sequence, expected struct CoordinatorEnvelopeProbe at line 1 column 1");
  // Nested inside a skipped key: 127 levels below the envelope are read, the next is a fault.
  const std::string head = R"({"v":1,"t":"delta","x":)";
  EXPECT_EQ(code_of({head + brackets.substr(0, 1'048'000) + "\n"}),
            "local_director_response_invalid:recursion limit exceeded at line 1 column " + std::to_string(head.size() + 128));
  std::string deep_ok = head + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(code_of({deep_ok + "\n"}), "local_director_response_envelope_invalid:delta:unknown_x");
  EXPECT_TRUE(code_of({std::string(1'048'576, '{') + "\n"}).starts_with("local_director_response_invalid:"));
}

// ---- failure mapping ----

std::string mapped(std::string_view stderr_text, std::uint32_t exit_code) {
  return format_director_failure_detail(map_coordinator_failure_code(stderr_text, 0, exit_code, "/nonexistent/report.json"));
}

std::string failure_line(const emit::EnvelopeLine& line) { return line.bytes(); }

TEST(CoordinatorFailure, MappingTable) {
  const std::string offline = failure_line(emit::failure("local_director_offline"));
  const std::string after = ";phase=after_coordinator";
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t exit_code;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"nothing, exit 3", "", 3, "local_director_unavailable;diagnostic=no_output_exit_3" + after},
      {"nothing, exit 0", "", 0, "local_director_unavailable;diagnostic=no_output_exit_0" + after},
      {"one line", offline, 1, "local_director_offline"},
      {"later of two wins", failure_line(emit::failure("local_director_cancelled")) + offline, 1, "local_director_offline"},
      {"later bad line wins", offline + failure_line(emit::failure("local_director_offline").extra("x", 1)), 0,
       "local_director_unavailable;diagnostic=unparseable_envelope" + after},
      {"unknown code", failure_line(emit::failure("local_director_nope")), 0, "local_director_unavailable;diagnostic=unparseable_envelope" + after},
      {"followed by other lines", offline + "bye\n", 0, "local_director_offline"},
      {"CRLF line ignored", offline.substr(0, offline.size() - 1) + "\r\nplain words\n", 0,
       "local_director_unavailable;diagnostic=unparseable_envelope" + after},
      {"over 1 MiB ignored", failure_line(emit::failure("local_director_offline").pad_to(1'048'577)), 0,
       "local_director_unavailable;diagnostic=over_line_limit" + after},
      {"unterminated tail not a candidate", offline.substr(0, offline.size() - 1), 2,
       "local_director_unavailable;diagnostic=unterminated_exit_2" + after},
      {"line then unterminated tail", "start\n" + offline.substr(0, offline.size() - 1), 0,
       "local_director_unavailable;diagnostic=unterminated" + after},
      {"not UTF-8", "\xff\xfe\n", 1, "local_director_unavailable;diagnostic=not_utf8_exit_1" + after},
      {"close with another code", failure_line(emit::failure("local_director_offline", "close")), 0,
       "local_director_unavailable;diagnostic=close_disposition_unexpected_code" + after},
      {"close with unavailable", failure_line(emit::failure("local_director_unavailable", "close")), 0, "local_director_unavailable"},
      {"diagnostic without phase", failure_line(emit::failure("local_director_offline").set("diagnosticCode", "x")), 0,
       "local_director_unavailable;diagnostic=diagnostic_invalid" + after},
      {"unknown phase", failure_line(emit::failure("local_director_offline").set("diagnosticCode", "x").set("phase", "later")), 0,
       "local_director_unavailable;diagnostic=diagnostic_invalid" + after},
      {"diagnostic of 129", failure_line(emit::failure("local_director_offline").set("diagnosticCode", big(129)).set("phase", "completed")), 0,
       "local_director_unavailable;diagnostic=diagnostic_invalid" + after},
      {"diagnostic of 128", failure_line(emit::failure("local_director_offline").set("diagnosticCode", big(128)).set("phase", "awaiting_completion")), 0,
       "local_director_offline;diagnostic=" + big(128) + ";phase=awaiting_completion"},
      {"retry on another code", failure_line(emit::failure("local_director_claude_code_usage_limit").set("retryAtUtc", "2026-12-18T04:00:00.000Z")), 0,
       "local_director_unavailable;diagnostic=retry_at_invalid" + after},
      {"retry kept", failure_line(emit::failure("local_director_usage_limit_reached").set("retryAtUtc", "2026-12-18T04:00:00.000Z")), 0,
       "local_director_usage_limit_reached;retryAt=2026-12-18T04:00:00.000Z"},
      {"retry of the wrong form", failure_line(emit::failure("local_director_usage_limit_reached").set("retryAtUtc", "2026-12-18 04:00:00.000Z")), 0,
       "local_director_unavailable;diagnostic=retry_at_invalid" + after},
      {"no-access refusal on a Claude Code code", failure_line(emit::failure("local_director_claude_code_signed_out").set("refusalText", "Claude MAX or Pro is required")), 0,
       "local_director_claude_code_plan_required"},
      {"the same refusal on another code", failure_line(emit::failure("local_director_openai_no_credit").set("refusalText", "max or pro is required")), 0,
       "local_director_openai_no_credit"},
      {"nulls read as absent", failure_line(emit::failure("local_director_offline").set("retryAtUtc", nullptr).set("phase", nullptr).set("diagnosticCode", nullptr).set("refusalText", nullptr).set("silence", nullptr)), 0,
       "local_director_offline"},
      {"a crash stack", "TypeError: boom\n    at x (file:///a.mjs:1:1)\n", 1, "local_director_unavailable;diagnostic=unexpected_typeerror" + after},
  };
  for (const Case& c : cases) EXPECT_EQ(mapped(c.text, c.exit_code), c.detail) << c.name;

  const DirectorFailure closed = map_coordinator_failure_code(failure_line(emit::failure("local_director_unavailable", "close")), 0, 0, "");
  EXPECT_TRUE(closed.close);
  const DirectorFailure silent = map_coordinator_failure_code(
      failure_line(emit::failure("local_director_offline").set("silence", {{"silentForMs", 5}, {"activeItemTool", "blender_run"}})), 0, 0, "");
  EXPECT_EQ(silent.silence, (nlohmann::json{{"activeItemTool", "blender_run"}, {"silentForMs", 5}}));
  const DirectorFailure noisy = map_coordinator_failure_code(
      failure_line(emit::failure("local_director_offline").set("silence", {{"activeItemTool", "has space"}})), 0, 0, "");
  EXPECT_EQ(noisy.code, "local_director_offline");
  EXPECT_FALSE(noisy.silence);
  DirectorFailure phase_only;
  phase_only.code = "local_director_offline";
  phase_only.phase = "completed";
  EXPECT_EQ(format_director_failure_detail(phase_only), "local_director_offline");
  EXPECT_EQ(apply_connected_account_code({.code = "local_director_usage_limit_reached"}).code,
            "local_director_connected_account_usage_limit_reached");
}

TEST(CoordinatorFailure, LastLineDescriptions) {
  EXPECT_EQ(describe_coordinator_last_line("x\nSystemError [ERR_X_1]: no\n"), "unexpected_err_x_1");
  EXPECT_EQ(describe_coordinator_last_line("RangeError: no\nplain\n"), "unexpected_rangeerror");
  EXPECT_EQ(describe_coordinator_last_line("Error: the shortest name\n"), "unexpected_error");
  EXPECT_EQ(describe_coordinator_last_line("Err: too short\n"), std::nullopt);
  EXPECT_EQ(describe_coordinator_last_line("typeError: lower case\n"), std::nullopt);
  EXPECT_TRUE(is_retry_at_utc("9999-99-99T99:99:99.999Z"));
  EXPECT_FALSE(is_retry_at_utc("2026-12-18T04:00:00.000"));
}

// ---- the scenario files ----

TEST(CoordinatorScenarios, EachReplaysToItsOutcome) {
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(emit::scenario_folder())) {
    auto scenario = emit::read_scenario(entry.path().string(), kIds);
    ASSERT_TRUE(scenario) << scenario.error().text();
    CoordinatorEnvelopeStream stream(kIds.chat_id, kIds.operation_id);
    std::string standard_error;
    std::uint64_t stdout_bytes = 0;
    for (const emit::ScenarioStep& step : scenario->steps) {
      if (step.kind == emit::ScenarioStep::Kind::stdout_line) {
        stdout_bytes += step.bytes.size();
        CoordinatorLine line{CoordinatorLineForm::complete, step.bytes};
        if (step.bytes.ends_with('\n')) {
          line.bytes.remove_suffix(1);
        } else {
          line.form = CoordinatorLineForm::unterminated;
        }
        dispatch_coordinator_envelope(stream, line);
      } else if (step.kind == emit::ScenarioStep::Kind::stderr_text) {
        standard_error += step.bytes;
      }
    }
    std::string outcome;
    auto finished = finish_coordinator_envelopes(stream);
    if (finished) {
      outcome = "result";
    } else if (finished.error().text() != "local_director_response_incomplete") {
      outcome = "refused " + finished.error().text();
    } else {
      outcome = "failed " + format_director_failure_detail(
                                map_coordinator_failure_code(standard_error, stdout_bytes, scenario->exit_code, ""));
    }
    EXPECT_EQ(outcome, scenario->expect) << scenario->name;
    ++replayed;
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace quillory::director
