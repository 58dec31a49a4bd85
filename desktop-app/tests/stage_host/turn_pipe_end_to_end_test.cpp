// The authority served for real: the test client runs as a program of its own against the
// socket the authority made, with the key it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/hex.h"
#include "platform/local_socket.h"
#include "stage_host/project_path_locks.h"
#include "stage_host/request_acceptance.h"
#include "stage_host/stage_capability_authority.h"
#include "support/child_process.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"
#include "turn_test_context.h"

namespace quillory::stage_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ::quillory::test_support::read_text;

struct ClientRun {
  int exit_code = -1;
  std::string result_json;
  nlohmann::json result() const { return nlohmann::json::parse(result_json, nullptr, false); }
};

class TurnPipeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = quillory::test_support::make_temp_folder("quillory-turn-e2e-");
    fs::create_directories(folder_ / "game");
    fs::create_directories(folder_ / "support");
    test_support::install_cancellable_turns();
  }
  void TearDown() override {
    release_global_claim("turn-" + turn_.key, std::nullopt);
    fs::remove_all(folder_);
  }

  StageCapabilityAuthority start(TurnPipeTimings timings = {}) {
    auto root = path_policy::open_project_root((folder_ / "game").string());
    EXPECT_TRUE(root.has_value());
    StageCapabilityAuthorityInputs in{.game_root = std::move(*root)};
    in.app_support_folder = (folder_ / "support").string();
    in.state_database = (folder_ / "support" / "state.db").string();
    in.chat_id = "chat-1";
    in.expires_at = "2026-01-01T12:00:00+00:00";
    in.deadline = std::chrono::steady_clock::now() + 1h;
    in.runtime_folder = (folder_ / "run").string();
    in.turn = turn_.turn();
    in.registry = turn_.registry;
    in.timings = timings;
    auto made = create_stage_capability_authority(std::move(in));
    EXPECT_TRUE(made.has_value()) << made.error().text();
    return std::move(*made);
  }

  ClientRun run_client(const StageCapabilityAuthority& authority, std::vector<std::string> arguments) {
    const fs::path out = folder_ / ("out-" + std::to_string(runs_++));
    arguments.insert(arguments.begin(), {"--authority", authority.descriptor_path(), "--out", out.string()});
    auto child = quillory::test_support::ChildProcess::spawn(QUILLORY_TURN_PIPE_CLIENT, arguments, {});
    ClientRun run;
    run.exit_code = child.wait();
    run.result_json = read_text(out);
    return run;
  }

  fs::path folder_;
  test_support::TestTurn turn_{"e2e-turn-" + std::to_string(::getpid())};
  int runs_ = 0;
};

TEST_F(TurnPipeEndToEnd, LeaseEngineRequestRefusalsAndReplays) {
  auto authority = start();
  const std::string lease_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const auto leased = run_client(authority, {"--tool", "quillory_lease_file", "--request-json",
                                             R"({"path":"res://scenes/main.tscn"})", "--request-id", lease_id});
  ASSERT_EQ(leased.exit_code, 0);
  EXPECT_EQ(leased.result()["outcome"], "leased");
  EXPECT_EQ(authority.last_result(), leased.result());
  // The hold is the turn's: another holder cannot take the file.
  const std::string space = project_lock_namespace(*path_policy::open_project_root((folder_ / "game").string()));
  const PathLockHolder other{"turn-someone-else", "chat-2", "the Other agent", "Other", std::nullopt, nullptr};
  EXPECT_FALSE(acquire_project_path_locks(space, {"scenes/./main.tscn"}, other, {}, 0s, [] { return false; }));

  // A faked engine request is admitted (its scene held) and answered, verifiably.
  const auto engine = run_client(
      authority, {"--tool", "quillory_godot_request", "--request-json",
                  R"({"tool":"quillory_scene_edit","method":"editor.node.set","params":{"scene":"res://s.tscn"}})"});
  ASSERT_EQ(engine.exit_code, 0);
  EXPECT_TRUE(engine.result().is_object());
  EXPECT_FALSE(acquire_project_path_locks(space, {"s.tscn"}, other, {}, 0s, [] { return false; }));

  // Refusals are answered and signed like any result.
  const std::string refused_id = "1f8fad5b-d9cb-469f-a165-70867728950e";
  const auto refused = run_client(authority, {"--tool", "quillory_lease_file", "--request-json",
                                              R"({"path":"../outside.gd"})", "--request-id", refused_id});
  ASSERT_EQ(refused.exit_code, 0);
  EXPECT_EQ(refused.result()["outcome"], "refused");
  EXPECT_TRUE(refused.result()["detail"].get<std::string>().starts_with("app_tool_arguments_invalid: "));

  // A request id seen before, refused or not, and a wrong code get no answer at all.
  for (const std::string& id : {lease_id, refused_id}) {
    EXPECT_EQ(run_client(authority, {"--tool", "quillory_lease_file", "--request-json", R"({"path":"b.gd"})",
                                     "--request-id", id})
                  .exit_code,
              2);
  }
  EXPECT_EQ(run_client(authority, {"--tool", "quillory_lease_file", "--corrupt-mac"}).exit_code, 2);
  EXPECT_EQ(authority.last_result(), refused.result());
}

TEST_F(TurnPipeEndToEnd, ToolNameHoldingALineFeedLogsOneEscapedLine) {
  auto authority = start();
  ::testing::internal::CaptureStderr();
  const auto run = run_client(authority, {"--tool", "quillory_x\nstage_host_call tool=forged"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(run.exit_code, 0);
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("stage_host_call") != std::string::npos) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 1u) << log;
  EXPECT_TRUE(lines[0].starts_with("stage_host_call tool=quillory_x\\x0astage_host_call\\x20tool=forged chat=chat-1 "))
      << lines[0];
}

TEST_F(TurnPipeEndToEnd, ResultSlotFillsOnlyOnceTheAnswerWasRead) {
  TurnPipeTimings timings;
  timings.write = 200ms;
  auto authority = start(timings);
  const std::string key = read_text(fs::path(authority.folder_path()) / "authority.key");
  turn_records::StageHostRequest request;
  request.schema_version = std::string(kStageHostRequestSchema);
  request.client_nonce = std::string(32, 'c');
  request.sequence = 1;
  request.request_id = "2f8fad5b-d9cb-469f-a165-70867728950e";
  request.tool_name = "quillory_lease_file";
  request.request_json = R"({"path":"never-read.gd"})";
  const auto mac = stage_host_request_mac(
      std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()), request);
  request.authority_mac = common::hex_lower(mac);
  nlohmann::ordered_json frame = {{"schemaVersion", request.schema_version}, {"clientNonce", request.client_nonce},
                                  {"sequence", request.sequence},           {"requestId", request.request_id},
                                  {"toolName", request.tool_name},           {"requestJson", request.request_json},
                                  {"callerJson", ""},                        {"authorityMac", request.authority_mac}};
  const std::string bytes = std::string(1, static_cast<char>(kTurnHandshakeByte)) + frame.dump() + "\n";

  // This client sends its request and then never reads: the answer is cut at the deadline.
  auto silent = platform::connect_local(authority.socket_path());
  ASSERT_TRUE(silent.has_value());
  ASSERT_TRUE(platform::send_all_socket(silent->get(), std::as_bytes(std::span(bytes.data(), bytes.size()))));
  std::this_thread::sleep_for(600ms);
  EXPECT_FALSE(authority.last_result().has_value());

  const auto read = run_client(authority, {"--tool", "quillory_lease_file", "--request-json", R"({"path":"x.gd"})"});
  ASSERT_EQ(read.exit_code, 0);
  EXPECT_EQ(authority.last_result(), read.result());
}

}  // namespace
}  // namespace quillory::stage_host
