#include "bridge/game_peer.h"

#include <atomic>
#include <iostream>

namespace quillory::bridge {

namespace {

std::atomic<BridgePeers*>& peers_slot() {
  static std::atomic<BridgePeers*> slot{nullptr};
  return slot;
}

std::shared_ptr<BridgePeerConnection> take_peer(BridgePeers& peers, BridgePeerKind kind) {
  std::lock_guard lock(peers.mutex);
  return kind == BridgePeerKind::game ? peers.game : peers.editor;
}

}  // namespace

BridgePeerConnection::~BridgePeerConnection() = default;

BridgePeers& set_up_bridge_peers() {
  // Lives to the end of the process: connection threads may still read it during exit.
  static BridgePeers* const peers = new BridgePeers();
  peers_slot().store(peers, std::memory_order_release);
  return *peers;
}

BridgePeers* bridge_peers() { return peers_slot().load(std::memory_order_acquire); }

bool game_peer_connected(BridgePeers& peers) {
  std::lock_guard lock(peers.mutex);
  return peers.game != nullptr && peers.game->connected();
}

BridgeAskOutcome ask_bridge_peer_blocking(BridgePeers& peers, BridgePeerKind peer, std::string_view method,
                                          const nlohmann::json& params, std::chrono::nanoseconds limit) {
  auto connection = take_peer(peers, peer);
  if (connection == nullptr || !connection->connected()) return BridgeAskFailure{};
  return connection->ask(method, params, limit);
}

std::optional<nlohmann::json> game_display_facts(BridgePeers&) {
  static std::once_flag reported;
  std::call_once(reported, [] { std::cerr << kGameDisplayFactsNotBuilt << '\n'; });
  return std::nullopt;
}

}  // namespace quillory::bridge
