#pragma once
// The engine bridge: the local server that the editor add-on and the running game connect to.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"

namespace quillory::bridge {

// The bridge's listener, its port and token and its connected peers.
struct BridgeState {
  std::uint16_t port = 0;
  std::string token;
};

// Binds the bridge listener and builds its shared state. This build has no bridge server yet:
// "bridge_server_unavailable", which the start-up keeps so that the interface can show why.
[[nodiscard]] common::Result<std::shared_ptr<BridgeState>> start_bridge(const std::filesystem::path& db_path);

}  // namespace quillory::bridge
