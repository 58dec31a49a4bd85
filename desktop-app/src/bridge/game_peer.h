#pragma once
// The running game's line over the bridge, as the stage tools use it: whether the bridge was
// set up in this process, whether a game is connected, and one blocking request to it. This
// build has no bridge server, so nothing connects a peer; the seams below are what the server
// fills when it lands.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace quillory::bridge {

inline constexpr std::string_view kGameDisplayFactsNotBuilt = "game_display_facts_not_built";

enum class BridgePeerKind { editor, game };

// Why a request got no reply.
enum class BridgeAskFailureKind { not_connected, connection_ended, timed_out, peer_failure };

struct BridgeAskFailure {
  BridgeAskFailureKind kind = BridgeAskFailureKind::not_connected;
  nlohmann::json failure;  // the peer's failure object (`code`, `message`) for peer_failure
};

// A reply: its result (any JSON value) or the error text it carried instead.
struct BridgeReply {
  std::variant<nlohmann::json, std::string> value;
};

using BridgeAskOutcome = std::variant<BridgeReply, BridgeAskFailure>;

// One connected peer as the bridge server holds it.
class BridgePeerConnection {
 public:
  virtual ~BridgePeerConnection();
  // Whether the peer's line is open now.
  [[nodiscard]] virtual bool connected() const = 0;
  // Sends one request and waits on the calling thread for its reply, at most `limit`.
  [[nodiscard]] virtual BridgeAskOutcome ask(std::string_view method, const nlohmann::json& params,
                                             std::chrono::nanoseconds limit) = 0;
};

// The bridge's connected peers. The lock is held only to read or swap a peer, never while
// asking one.
struct BridgePeers {
  std::mutex mutex;
  std::shared_ptr<BridgePeerConnection> editor;
  std::shared_ptr<BridgePeerConnection> game;
};

// Marks the bridge set up and answers its peers; the start-up calls it once the server
// listens. A second call keeps the first peers.
BridgePeers& set_up_bridge_peers();

// The peers of the bridge, or none when the bridge was never set up in this process.
[[nodiscard]] BridgePeers* bridge_peers();

// Whether a running game is connected to the bridge at this moment.
[[nodiscard]] bool game_peer_connected(BridgePeers& peers);

// Runs one request to the peer to its end on the calling thread.
[[nodiscard]] BridgeAskOutcome ask_bridge_peer_blocking(BridgePeers& peers, BridgePeerKind peer,
                                                        std::string_view method, const nlohmann::json& params,
                                                        std::chrono::nanoseconds limit);

// The running game's display facts. The game's request for them is not part of this build:
// none, and "game_display_facts_not_built" once on standard error.
[[nodiscard]] std::optional<nlohmann::json> game_display_facts(BridgePeers& peers);

}  // namespace quillory::bridge
