#include "stage_host/request_admission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/hex.h"
#include "platform/clock.h"
#include "stage_host/request_acceptance.h"
#include "stage_host/turn_pipe_connection.h"
#include "support/mkdtemp_folder.h"
#include "turn_test_context.h"

namespace quillory::stage_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::make_turn_context;
using test_support::TestTurn;

// A fake clock that runs `on_sleep` after every sleep, with the time slept so far.
class HookedClock final : public platform::Clock {
 public:
  std::function<void(std::chrono::nanoseconds)> on_sleep;
  platform::FakeClock fake;
  std::chrono::steady_clock::time_point now() override { return fake.now(); }
  std::chrono::system_clock::time_point wall_now() override { return fake.wall_now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    fake.sleep_for(duration);
    if (on_sleep) on_sleep(fake.total_slept());
  }
  bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout,
                const std::function<bool()>& ready) override {
    return fake.wait_for(cv, lock, timeout, ready);
  }
};

class Admission : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = quillory::test_support::make_temp_folder("quillory-admission-");
    test_support::install_cancellable_turns();
  }
  void TearDown() override {
    ProjectPathLockTable& table = project_path_lock_table();
    {
      std::lock_guard lock(table.mutex);
      table.run_slot.reset();
      table.creator_took_run = false;
    }
    fs::remove_all(folder_);
  }
  fs::path game() const { return folder_ / "Demo"; }

  static turn_records::StageHostRequest request(std::string tool, std::string json, std::string caller = {}) {
    turn_records::StageHostRequest r;
    r.client_nonce = std::string(32, 'a');
    r.tool_name = std::move(tool);
    r.request_json = std::move(json);
    r.caller_json = std::move(caller);
    return r;
  }

  fs::path folder_;
};

// A request frame signed with the context's key.
std::string signed_frame(const TurnPipeContext& context, std::string nonce, std::uint64_t sequence, std::string id,
                         std::string tool = "quillory_last_run", std::string json = "{}") {
  turn_records::StageHostRequest r;
  r.schema_version = std::string(kStageHostRequestSchema);
  r.client_nonce = std::move(nonce);
  r.sequence = sequence;
  r.request_id = std::move(id);
  r.tool_name = std::move(tool);
  r.request_json = std::move(json);
  const auto key = std::span(reinterpret_cast<const std::uint8_t*>(context.key.view().data()), context.key.size());
  r.authority_mac = common::hex_lower(stage_host_request_mac(key, r));
  nlohmann::ordered_json frame = {{"schemaVersion", r.schema_version}, {"clientNonce", r.client_nonce},
                                  {"sequence", r.sequence},           {"requestId", r.request_id},
                                  {"toolName", r.tool_name},           {"requestJson", r.request_json},
                                  {"callerJson", r.caller_json},       {"authorityMac", r.authority_mac}};
  return frame.dump();
}

TEST(ProjectResPath, EveryFormOfAGamePathGivesOneResPath) {
  const std::string main = "res://scenes/main.tscn";
  for (const char* folder : {"C:\\Games\\Demo\\", "c:/games/demo", "\\\\?\\C:\\Games\\Demo", "C:/Games/Demo//"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(project_res_path(folder, "c:\\games\\demo\\scenes\\main.tscn"), main);
    EXPECT_EQ(project_res_path(folder, "scenes/main.tscn"), main);
    EXPECT_EQ(project_res_path(folder, "./scenes/main.tscn"), main);
    EXPECT_EQ(project_res_path(folder, main), main);
    EXPECT_EQ(project_res_path(folder, "C:\\Games\\Demo2\\x.tscn"), std::nullopt);
    EXPECT_EQ(project_res_path(folder, "D:\\x.tscn"), std::nullopt);
    EXPECT_EQ(project_res_path(folder, ""), std::nullopt);
    EXPECT_EQ(project_res_path(folder, "./"), std::nullopt);
  }
  EXPECT_EQ(project_res_path("/home/u/Demo", "/home/u/Demo/a/b.gd"), "res://a/b.gd");
  EXPECT_EQ(project_res_path("/home/u/Demo", "/home/u/Demo"), std::nullopt);
  EXPECT_EQ(project_res_path("/home/u/Demo", "/home/u/Demox/b.gd"), std::nullopt);
  EXPECT_EQ(first_res_path_in_lines("/g", " a.gd \r\n\n/other/x\n/g/b.tscn"),
            (std::vector<std::string>{"res://a.gd", "res://b.tscn"}));
}

TEST(AgentNames, DescriptionsAndAncestors) {
  EXPECT_EQ(agent_description(std::nullopt), "another agent");
  EXPECT_EQ(agent_description("  "), "another agent");
  EXPECT_EQ(agent_description("Agent"), "another agent");
  EXPECT_EQ(agent_description("agent"), "another agent");
  EXPECT_EQ(agent_description(" Review agent "), "the Review agent");
  EXPECT_EQ(agent_description("Builder"), "the Builder agent");

  TurnAgentRegistry registry;
  register_turn_agent(registry, "t", "A", "B", "Alpha");
  register_turn_agent(registry, "t", "B", "A", std::nullopt);
  EXPECT_EQ(agent_ancestor_ids(registry, "t", "A"), std::vector<std::string>{"B"});
  for (int i = 0; i < 12; ++i) register_turn_agent(registry, "t", "c" + std::to_string(i), "c" + std::to_string(i + 1), {});
  EXPECT_EQ(agent_ancestor_ids(registry, "t", "c0"),
            (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"}));
  EXPECT_TRUE(agent_ancestor_ids(registry, "other", "A").empty());
  EXPECT_EQ(agent_parent_id(registry, "t", "A"), "B");
  EXPECT_EQ(agent_name(registry, "t", "A"), "Alpha");
  register_turn_agent(registry, "t", "A", std::nullopt, std::nullopt);  // the name stays when none is given
  EXPECT_EQ(agent_name(registry, "t", "A"), "Alpha");
  EXPECT_EQ(agent_parent_id(registry, "t", "A"), std::nullopt);
}

TEST_F(Admission, LockScopesOfEngineMethods) {
  auto context = make_turn_context(game(), nullptr);
  using P = nlohmann::json;
  struct Case {
    std::string method;
    P params;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {"editor.file.move", {{"from", " a.gd "}, {"to", "b.gd"}}, {"a.gd", "b.gd", "res://project.godot"}},
      {"editor.file.move", {{"from", "a.gd"}}, {"a.gd", "res://project.godot"}},
      {"editor.node.add", {{"scene", "   "}}, {}},
      {"editor.scene.save", {{"scene", "res://s.tscn"}, {"path", "res://t.tscn"}}, {"res://s.tscn", "res://t.tscn"}},
      {"editor.scene.save", {{"scene", "res://s.tscn"}}, {"res://s.tscn"}},
      {"editor.script.write", {{"path", 7}}, {}},
      {"app.set_input_action", P::object(), {"res://project.godot"}},
      {"game.see.screenshot", {{"path", "x"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params.dump());
    EXPECT_EQ(lock_scopes_for_method(c.method, c.params, *context), c.paths);
  }
}

TEST_F(Admission, GameRunStatusAndRefusalAnswers) {
  auto context = make_turn_context(game(), nullptr);
  EXPECT_FALSE(game_run_is_active("chat-1", *context));  // no run host
  for (const auto& [status, running] : std::vector<std::pair<std::optional<nlohmann::json>, bool>>{
           {nlohmann::json{{"phase", "starting"}}, true},
           {nlohmann::json{{"phase", "running"}}, true},
           {nlohmann::json{{"phase", "stopped"}}, false},
           {nlohmann::json::object(), false},
           {nlohmann::json::array(), false},
           {std::nullopt, false}}) {
    context->services.game_run_status = [status](std::string_view) { return status; };
    EXPECT_EQ(game_run_is_active("chat-1", *context), running) << (status ? status->dump() : "none");
  }

  PathLockHolder other{"turn-x", "chat-2", "the Builder agent", "Builder", "A", nullptr};
  EXPECT_TRUE(game_run_held_refusal_text(other, "chat-2").starts_with("game_run_held_by_another_agent: the Builder agent started"));
  EXPECT_TRUE(game_run_held_refusal_text(other, "chat-1").starts_with(
      "game_run_held_by_another_agent: the Builder agent in another chat started"));

  const nlohmann::json parsed = {{"tool", "quillory_scene_edit"}};
  const auto lease = build_refusal_result({&other, "chat-1", "quillory_lease_file", "quillory_lease_file", nullptr}, "no");
  EXPECT_EQ(lease, (nlohmann::json{{"schemaVersion", "quillory.localAppToolResult.v1"},
                                   {"toolName", "quillory_lease_file"},
                                   {"outcome", "refused"},
                                   {"detail", "no"}}));
  const auto engine =
      build_refusal_result({nullptr, "chat-1", "editor.node.set", "quillory_godot_request", &parsed}, "held");
  EXPECT_EQ(engine["schemaVersion"], "quillory.godotToolResult.v1");
  EXPECT_EQ(engine["toolName"], "quillory_scene_edit");
}

TEST(LogSafeText, OneLineOfBoundedLength) {
  EXPECT_EQ(log_safe_text("a\nb c\\d\x7f"), "a\\x0ab\\x20c\\\\d\\x7f");
  EXPECT_EQ(log_safe_text("x\xff" "y"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(log_safe_text("\xE2\x80\xA8"), "\\u2028");
  EXPECT_EQ(log_safe_text(std::string(300, 'a')).size(), 256u);
}

TEST_F(Admission, RegistryWaitFindsALateCallAndGivesUpAfterTwoSeconds) {
  TestTurn turn("wait-turn");
  auto context = make_turn_context(game(), &turn);
  register_turn_agent(*turn.registry, turn.key, "agent-1", std::nullopt, "Builder");
  HookedClock clock;
  platform::ScopedClockOverride use(clock);
  clock.on_sleep = [&](std::chrono::nanoseconds slept) {
    if (slept >= 500ms) register_turn_agent(*turn.registry, turn.key, "call-1", "agent-1", std::nullopt);
  };
  const auto late = admit_stage_host_request(
      request("quillory_lease_file", R"({"path":"res://a.gd"})", R"({"toolCallId":"call-1"})"), *context, 0);
  ASSERT_TRUE(late.holder.has_value());
  EXPECT_EQ(late.holder->tag, "agent-1");
  EXPECT_EQ(late.holder->label, "the Builder agent");
  EXPECT_EQ(clock.fake.total_slept(), 500ms);

  const auto before = clock.fake.total_slept();
  const auto never = admit_stage_host_request(
      request("quillory_lease_file", R"({"path":"res://b.gd"})", R"({"toolCallId":"call-9"})"), *context, 0);
  ASSERT_TRUE(never.holder.has_value());
  EXPECT_EQ(never.holder->tag, std::nullopt);
  EXPECT_EQ(never.holder->label, "Quillory");
  EXPECT_EQ(never.holder->kind, "main agent");
  EXPECT_EQ(clock.fake.total_slept() - before, 2000ms);
}

TEST_F(Admission, SubAgentSharesItsParentsHoldAndCancelledTurnGivesUp) {
  TestTurn turn("family-turn");
  auto context = make_turn_context(game(), &turn);
  register_turn_agent(*turn.registry, turn.key, "parent", std::nullopt, "Lead");
  register_turn_agent(*turn.registry, turn.key, "child", "parent", "Helper");
  register_turn_agent(*turn.registry, turn.key, "call-p", "parent", std::nullopt);
  register_turn_agent(*turn.registry, turn.key, "call-c", "child", std::nullopt);
  const std::string lease = R"({"path":"scenes/a.tscn"})";
  EXPECT_FALSE(admit_stage_host_request(request("quillory_lease_file", lease, R"({"toolCallId":"call-p"})"), *context, 0)
                   .ready_refusal);
  EXPECT_FALSE(admit_stage_host_request(request("quillory_lease_file", lease, R"({"toolCallId":"call-c"})"), *context, 0)
                   .ready_refusal);

  // Another turn on the same game waits for the hold; once its turn is cancelled it stops at once.
  TestTurn other("other-turn");
  auto other_context = make_turn_context(game(), &other);
  other.cancel();
  const auto start = std::chrono::steady_clock::now();
  const auto refused = admit_stage_host_request(request("quillory_lease_file", lease), *other_context, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_TRUE(refused.ready_refusal.has_value());
  EXPECT_EQ((*refused.ready_refusal)["outcome"], "refused");
  EXPECT_TRUE((*refused.ready_refusal)["detail"].get<std::string>().starts_with(
      "file_held_by_another_agent: res://scenes/a.tscn is being edited by the Helper agent"))
      << (*refused.ready_refusal)["detail"];
  release_global_claim("turn-family-turn", std::nullopt);
}

TEST_F(Admission, LeaseOfNoGameFileIsRefusedAndCanonicalKeysCollide) {
  TestTurn turn("lease-turn");
  auto context = make_turn_context(game(), &turn);
  auto no_turn = make_turn_context(game(), nullptr);
  for (const std::string json : {R"({"path":"../outside.gd"})", R"({"path":"user://x.cfg"})", R"({"path":7})", "{}",
                                 R"({"path":"/elsewhere/x.gd"})", "{not json"}) {
    const auto refused = admit_stage_host_request(request("quillory_lease_file", json), *context, 0);
    ASSERT_TRUE(refused.ready_refusal.has_value()) << json;
    EXPECT_TRUE(admit_stage_host_request(request("quillory_lease_file", json), *no_turn, 0).ready_refusal) << json;
    EXPECT_EQ((*refused.ready_refusal)["detail"],
              "app_tool_arguments_invalid: path is a file of this game, such as res://scenes/main.tscn, so nothing "
              "was leased.");
  }
  EXPECT_FALSE(admit_stage_host_request(request("quillory_lease_file", R"({"path":"res://a/../b.tscn"})"), *context, 0)
                   .ready_refusal);
  TestTurn other("lease-other");
  other.cancel();
  auto other_context = make_turn_context(game(), &other);
  const std::string absolute = R"({"path":")" + (game() / "b.tscn").string() + R"("})";
  EXPECT_TRUE(admit_stage_host_request(request("quillory_lease_file", absolute), *other_context, 0).ready_refusal);
  release_global_claim("turn-lease-turn", std::nullopt);
}

TEST_F(Admission, EditorRulesWithASecondAgentOnTheGame) {
  TestTurn turn("editor-turn");
  auto context = make_turn_context(game(), &turn);
  const auto node_set = [&](std::string params) {
    return admit_stage_host_request(
        request("quillory_godot_request", R"({"method":"editor.node.set","params":)" + params + "}"), *context, 0);
  };
  const auto alone = node_set("{}");
  EXPECT_FALSE(alone.ready_refusal);
  EXPECT_EQ(alone.params_additions, (nlohmann::json{{"agent", "main agent"}}));

  // Another turn works on the same game.
  TestTurn other("editor-other");
  auto other_context = make_turn_context(game(), &other);
  (void)admit_stage_host_request(request("quillory_godot_request", R"({"method":"editor.scene.open"})"), *other_context, 0);

  for (const char* params : {"{}", R"({"scene":"   "})"}) {
    const auto refused = node_set(params);
    ASSERT_TRUE(refused.ready_refusal.has_value()) << params;
    EXPECT_TRUE((*refused.ready_refusal)["detail"].get<std::string>().starts_with("scene_required: "));
    EXPECT_EQ((*refused.ready_refusal)["schemaVersion"], "quillory.godotToolResult.v1");
  }
  const auto script = admit_stage_host_request(
      request("quillory_godot_request", R"({"method":"editor.script.write","params":{}})"), *context, 0);
  EXPECT_FALSE(script.ready_refusal);
  EXPECT_EQ(script.params_additions["keep_open_scene"], true);
  EXPECT_EQ(script.params_additions["agent"], "main agent");
  release_global_claim("turn-editor-turn", std::nullopt);
  release_global_claim("turn-editor-other", std::nullopt);
}

TEST_F(Admission, GameRunBelongsToTheAgentThatStartedIt) {
  TestTurn turn("run-turn");
  auto context = make_turn_context(game(), &turn);
  context->services.game_run_status = [](std::string_view) { return nlohmann::json{{"phase", "running"}}; };
  register_turn_agent(*turn.registry, turn.key, "call-b", "builder", std::nullopt);
  const PathLockHolder runner{"turn-someone", "chat-2", "the Tester agent", "Tester", "tester", nullptr};
  {
    ProjectPathLockTable& table = project_path_lock_table();
    std::lock_guard lock(table.mutex);
    table.run_slot = runner;
  }
  const auto play = admit_stage_host_request(request("quillory_play", "{}"), *context, 0);
  ASSERT_TRUE(play.ready_refusal.has_value());
  EXPECT_TRUE((*play.ready_refusal)["detail"].get<std::string>().starts_with(
      "game_run_held_by_another_agent: the Tester agent in another chat started"));
  EXPECT_FALSE(admit_stage_host_request(request("quillory_play", R"({"creator_asked":true})"), *context, 0).ready_refusal);
  EXPECT_TRUE(admit_stage_host_request(
                  request("quillory_godot_request", R"({"method":"game.input.play","creator_asked":true})"), *context, 0)
                  .ready_refusal);

  // The creator pressed Play over this agent's own run: its input is refused, reading is not.
  {
    ProjectPathLockTable& table = project_path_lock_table();
    std::lock_guard lock(table.mutex);
    table.run_slot = PathLockHolder{"turn-run-turn", "chat-1", "the Builder agent", "Builder", "builder", nullptr};
    table.creator_took_run = true;
  }
  const std::string caller = R"({"toolCallId":"call-b"})";
  const auto input = admit_stage_host_request(
      request("quillory_godot_request", R"({"method":"game.input.play","params":{}})", caller), *context, 0);
  ASSERT_TRUE(input.ready_refusal.has_value());
  EXPECT_TRUE((*input.ready_refusal)["detail"].get<std::string>().starts_with("creator_took_the_run: "));
  EXPECT_FALSE(admit_stage_host_request(
                   request("quillory_godot_request", R"({"method":"game.see.screenshot"})", caller), *context, 0)
                   .ready_refusal);

  // A run that is over frees the slot.
  context->services.game_run_status = [](std::string_view) { return nlohmann::json{{"phase", "stopped"}}; };
  EXPECT_FALSE(admit_stage_host_request(request("quillory_play", "{}"), *context, 0).ready_refusal);
  ProjectPathLockTable& table = project_path_lock_table();
  std::lock_guard lock(table.mutex);
  EXPECT_FALSE(table.run_slot.has_value());
}

TEST_F(Admission, OutsideAgentIsHeldByItsProcessAndUnparsedRequestsGetNoAdmission) {
  auto context = make_turn_context(game(), nullptr, /*external=*/true);
  const auto none = admit_stage_host_request(request("quillory_godot_request", "{not json"), *context, ::getpid());
  EXPECT_FALSE(none.holder);
  EXPECT_FALSE(none.ready_refusal);
  const auto lease = admit_stage_host_request(request("quillory_lease_file", R"({"path":"a.gd"})"), *context, ::getpid());
  ASSERT_TRUE(lease.holder.has_value());
  EXPECT_EQ(lease.holder->holder_key, "session-" + std::string(32, 'a'));
  EXPECT_EQ(lease.holder->label, "an agent connected over MCP");
  EXPECT_NE(lease.holder->process, nullptr);
  release_global_claim(lease.holder->holder_key, std::nullopt);

  EXPECT_TRUE(is_concurrent_tool("quillory_lease_file", ""));
  EXPECT_TRUE(is_concurrent_tool("quillory_godot_request", R"({"method":"editor.node.set"})"));
  EXPECT_TRUE(is_concurrent_tool("quillory_godot_request", R"({"method":"status"})"));
  EXPECT_FALSE(is_concurrent_tool("quillory_godot_request", R"({"method":"project.build"})"));
  EXPECT_FALSE(is_concurrent_tool("quillory_play", "{}"));
}

TEST_F(Admission, ReplayGuardByModeOfTheAuthority) {
  const std::string a(32, 'a');
  const std::string b(32, 'b');
  const auto id = [](int n) {
    const std::string digits = std::to_string(n);
    return "00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
  };

  // A director turn: a request id is accepted once, whatever its nonce and sequence.
  auto turn = make_turn_context(game(), nullptr);
  EXPECT_TRUE(accept_turn_pipe_frame(signed_frame(*turn, a, 1, id(1)), *turn));
  EXPECT_FALSE(accept_turn_pipe_frame(signed_frame(*turn, b, 7, id(1)), *turn));
  EXPECT_TRUE(accept_turn_pipe_frame(signed_frame(*turn, a, 1, id(2)), *turn));
  std::string tampered = signed_frame(*turn, a, 1, id(3));
  tampered.replace(tampered.find("last_run"), 8, "last_ran");
  EXPECT_FALSE(accept_turn_pipe_frame(tampered, *turn));

  // The outside agents' stage: sequences per client nonce.
  auto outside = make_turn_context(folder_ / "Other", nullptr, /*external=*/true);
  int n = 10;
  for (const auto& [sequence, accepted] : std::vector<std::pair<std::uint64_t, bool>>{
           {5, true}, {3, true}, {4, true}, {3, false}, {300, true}, {44, false}, {45, true}}) {
    EXPECT_EQ(accept_turn_pipe_frame(signed_frame(*outside, a, sequence, id(++n)), *outside).has_value(), accepted)
        << sequence;
  }
}

TEST_F(Admission, StopDuringTheClaimLeavesTheRequestUnansweredAndTheHoldWithItsHolder) {
  TestTurn turn("stop-turn");
  auto context = make_turn_context(game(), &turn);
  const std::string space = project_lock_namespace(context->game_root);
  const PathLockHolder other{"turn-stop-other", "chat-2", "the Other agent", "Other", std::nullopt, nullptr};
  ASSERT_TRUE(acquire_project_path_locks(space, {"a.gd"}, other, {}, 0s, [] { return false; }));

  std::atomic<bool> server_stop{false};
  std::atomic<bool> answered{false};
  TurnPipeCall call{signed_frame(*context, std::string(32, 'a'), 1, "00000000-0000-4000-8000-000000000001",
                                 "quillory_lease_file", R"({"path":"a.gd"})"),
                    platform::PeerCredentials{}, server_stop, [&](std::string_view) {
                      answered = true;
                      return common::Result<void>{};
                    }};
  std::thread serving([&] { (void)serve_turn_pipe_connection(call, *context); });
  std::this_thread::sleep_for(300ms);  // the claim waits for the other holder
  context->stop->store(true);
  release_global_claim("turn-stop-other", std::nullopt);
  serving.join();
  EXPECT_FALSE(answered.load());
  EXPECT_FALSE(acquire_project_path_locks(space, {"a.gd"}, other, {}, 0s, [] { return false; }));
  release_global_claim("turn-stop-turn", std::nullopt);
}

}  // namespace
}  // namespace quillory::stage_host
