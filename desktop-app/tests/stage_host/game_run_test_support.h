#pragma once
// A scripted Game screen run host that writes the run's log as a real run would, and a scripted
// game on the bridge that connects and answers on the program's clock.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/game_peer.h"
#include "platform/clock.h"
#include "stage_host/game_run_host.h"

namespace quillory::stage_host {

class ScriptedRunHost final : public GameRunHost {
 public:
  using Script = std::function<common::Result<nlohmann::json>(const GameRunRequest&)>;

  ScriptedRunHost(std::filesystem::path game_folder, Script script)
      : game_folder_(std::move(game_folder)), script_(std::move(script)) {}

  common::Result<nlohmann::json> handle(std::string_view chat_id, const GameRunRequest& request) override {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(request);
      chats_.emplace_back(chat_id);
    }
    if (std::holds_alternative<GameRunPlay>(request) && log_text_) {
      std::filesystem::create_directories(game_folder_ / ".quillory");
      std::ofstream(game_folder_ / ".quillory/last-run.log", std::ios::binary) << *log_text_;
    }
    return script_(request);
  }

  void write_log_on_play(std::string text) { log_text_ = std::move(text); }
  std::vector<GameRunRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::filesystem::path game_folder_;
  Script script_;
  std::optional<std::string> log_text_;
  mutable std::mutex mutex_;
  std::vector<GameRunRequest> seen_;
  std::vector<std::string> chats_;
};

// Connects `connect_after` after its creation and answers `answer_after` after a request, with
// `reply` or the failure object `failure`; both measured on the program's clock.
class ScriptedGamePeer final : public bridge::BridgePeerConnection {
 public:
  ScriptedGamePeer(std::chrono::nanoseconds connect_after, std::chrono::nanoseconds answer_after,
                   nlohmann::json reply, std::optional<nlohmann::json> failure = std::nullopt)
      : connect_at_(platform::clock().now() + connect_after),
        answer_after_(answer_after),
        reply_(std::move(reply)),
        failure_(std::move(failure)) {}

  bool connected() const override { return platform::clock().now() >= connect_at_; }

  bridge::BridgeAskOutcome ask(std::string_view method, const nlohmann::json& params,
                               std::chrono::nanoseconds limit) override {
    asked_.emplace_back(std::string(method), params);
    if (answer_after_ > limit) {
      platform::clock().sleep_for(limit);
      return bridge::BridgeAskFailure{bridge::BridgeAskFailureKind::timed_out, {}};
    }
    platform::clock().sleep_for(answer_after_);
    if (failure_) return bridge::BridgeAskFailure{bridge::BridgeAskFailureKind::peer_failure, *failure_};
    return bridge::BridgeReply{reply_};
  }

  std::vector<std::pair<std::string, nlohmann::json>> asked_;

 private:
  std::chrono::steady_clock::time_point connect_at_;
  std::chrono::nanoseconds answer_after_;
  nlohmann::json reply_;
  std::optional<nlohmann::json> failure_;
};

// Puts `peer` on the bridge as the game (none takes the game off); sets the bridge up first.
inline void put_game_peer(std::shared_ptr<bridge::BridgePeerConnection> peer) {
  auto& peers = bridge::bridge_peers() != nullptr ? *bridge::bridge_peers() : bridge::set_up_bridge_peers();
  std::lock_guard lock(peers.mutex);
  peers.game = std::move(peer);
}

}  // namespace quillory::stage_host
