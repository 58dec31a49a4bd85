#include "stage_host/opening_input.h"

#include <algorithm>
#include <optional>

#include "blender_agent/run_phase.h"
#include "bridge/game_peer.h"
#include "platform/clock.h"

namespace quillory::stage_host {

namespace {

constexpr std::string_view kGameEnded =
    "game_ended: The game ended before it answered for the input played from its first frame, so how far that "
    "input got is not known. What it printed is in this reply, and quillory_last_run says why it stopped.";
constexpr std::string_view kBridgeUnavailable =
    "godot_bridge_unavailable: The app's line to the editor and the game is not running. Quit and reopen the "
    "Quillory app.";

std::string game_starting(std::uint64_t seconds) {
  return "game_starting: The game is up but had still not answered the app after another " +
         std::to_string(seconds) +
         " s, so what the input played from its first frame came to is not known. quillory_last_run shows what it "
         "has printed, and quillory_game_get reads where things are now.";
}

std::string godot_timeout(std::uint64_t seconds) {
  return "godot_timeout: The input played from the game's first frame had not finished " + std::to_string(seconds) +
         " s after Play started waiting for it. The game is busy or stuck in a long frame; quillory_last_run shows "
         "what it printed, and quillory_game_get reads where things are now.";
}

bool starting_or_running(std::string_view phase) { return phase == "running" || phase == "starting"; }

std::uint64_t whole_seconds(std::chrono::nanoseconds duration) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(duration).count()));
}

std::string peer_failure_text(const nlohmann::json& failure) {
  std::string code = "godot_failed";
  std::string message;
  if (failure.is_object()) {
    if (const auto c = failure.find("code"); c != failure.end() && c->is_string()) code = c->get<std::string>();
    if (const auto m = failure.find("message"); m != failure.end() && m->is_string()) message = m->get<std::string>();
  }
  return code + ": " + message;
}

// The failure, or none when the game answered (its answer then stored).
std::optional<std::string> ask_and_store(bridge::BridgePeers& peers, nlohmann::json& play_result,
                                         std::chrono::steady_clock::time_point answer_deadline,
                                         std::chrono::nanoseconds answer_limit) {
  const auto left = std::max(std::chrono::nanoseconds::zero(), answer_deadline - platform::clock().now());
  auto outcome = bridge::ask_bridge_peer_blocking(peers, bridge::BridgePeerKind::game, "game.input.opening",
                                                  nlohmann::json::object(), left);
  if (const auto* failure = std::get_if<bridge::BridgeAskFailure>(&outcome)) {
    switch (failure->kind) {
      case bridge::BridgeAskFailureKind::not_connected:
      case bridge::BridgeAskFailureKind::connection_ended:
        return std::string(kGameEnded);
      case bridge::BridgeAskFailureKind::timed_out:
        return godot_timeout(whole_seconds(answer_limit));
      case bridge::BridgeAskFailureKind::peer_failure:
        return peer_failure_text(failure->failure);
    }
  }
  auto& reply = std::get<bridge::BridgeReply>(outcome);
  if (const auto* error = std::get_if<std::string>(&reply.value)) return *error;
  play_result["inputAnswer"] = std::get<nlohmann::json>(reply.value);
  return std::nullopt;
}

}  // namespace

std::string current_run_phase(const PlayCallContext& context) {
  auto status = context.host.handle(context.chat_id, GameRunStatus{});
  if (!status) return "stopped";
  return blender_agent::run_phase_for_project(*status, context.game_root_path);
}

void collect_opening_input_answer(nlohmann::json& play_result, std::chrono::nanoseconds answer_limit,
                                  const PlayCallContext& context) {
  const auto phase = play_result.find("phase");
  if (phase == play_result.end() || *phase != "running") {
    play_result["inputFailed"] = kGameEnded;
    return;
  }

  std::optional<std::string> failure;
  if (auto* peers = bridge::bridge_peers(); peers == nullptr) {
    failure = std::string(kBridgeUnavailable);
  } else {
    auto& clock = platform::clock();
    const auto t0 = clock.now();
    const auto answer_deadline = t0 + answer_limit;
    const auto wait_deadline = std::min(answer_deadline, t0 + std::chrono::nanoseconds(kOpeningInputConnectWait));

    bool connected = bridge::game_peer_connected(*peers);
    if (!connected) {
      if (!starting_or_running(current_run_phase(context))) {
        failure = std::string(kGameEnded);
      } else {
        for (;;) {
          const auto now = clock.now();
          if (now >= wait_deadline) {
            failure = game_starting(whole_seconds(now - t0));
            break;
          }
          clock.sleep_for(std::min<std::chrono::nanoseconds>(wait_deadline - now, kOpeningInputPoll));
          if (bridge::game_peer_connected(*peers)) {
            connected = true;
            break;
          }
          if (!starting_or_running(current_run_phase(context))) {
            failure = std::string(kGameEnded);
            break;
          }
        }
      }
    }
    if (connected) failure = ask_and_store(*peers, play_result, answer_deadline, answer_limit);
  }

  if (failure) play_result["inputFailed"] = *failure;
  if (current_run_phase(context) != "running") play_result["phase"] = "stopped";
}

}  // namespace quillory::stage_host
