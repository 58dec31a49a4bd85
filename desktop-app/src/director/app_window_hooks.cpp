#include "director/app_window_hooks.h"

#include <atomic>
#include <iostream>

namespace quillory::director {

bool move_chat_to_dock_on_close(const framework::AppHandle&) { return false; }

void return_background_turn(const framework::AppHandle&) {}

void flush_background_turn_event(const framework::AppHandle&) {}

std::vector<std::string> shutdown_director() { return {}; }

void drain_director_at_exit() {
  static std::atomic<bool> drained{false};
  if (drained.exchange(true)) return;
  for (const std::string& problem : shutdown_director()) {
    std::cerr << ("app_exit_cleanup_unproven:" + problem + "\n");
  }
}

}  // namespace quillory::director
