#include "bridge/bridge_server.h"

namespace quillory::bridge {

common::Result<std::shared_ptr<BridgeState>> start_bridge(const std::filesystem::path&) {
  return common::fail("bridge_server_unavailable");
}

}  // namespace quillory::bridge
