#include "stage_host/game_run_host.h"

#include <mutex>
#include <utility>

namespace quillory::stage_host {

namespace {

struct HostSlot {
  std::mutex mutex;
  std::shared_ptr<GameRunHost> host;
};

HostSlot& host_slot() {
  static HostSlot slot;
  return slot;
}

}  // namespace

GameRunHost::~GameRunHost() = default;

bool install_game_run_host(std::shared_ptr<GameRunHost> host) {
  auto& slot = host_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.host != nullptr || host == nullptr) return false;
  slot.host = std::move(host);
  return true;
}

std::shared_ptr<GameRunHost> installed_game_run_host() {
  auto& slot = host_slot();
  std::lock_guard lock(slot.mutex);
  return slot.host;
}

}  // namespace quillory::stage_host
