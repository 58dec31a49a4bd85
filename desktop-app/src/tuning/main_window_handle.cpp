#include "tuning/main_window_handle.h"

#include <atomic>
#include <iostream>

namespace quillory::tuning {

namespace {
std::atomic<std::uint64_t> kept_handle{0};
}

void remember_main_window_handle(const framework::AppHandle& app) {
  auto window = app.get_window("main");
  if (!window) {
    std::cerr << "app_window_handle_unread:app_window_missing\n";
    return;
  }
  auto id = window->native_id();
  if (!id) {
    std::cerr << ("app_window_handle_unread:" + id.error().text() + "\n");
    return;
  }
  kept_handle.store(*id);
}

std::optional<std::uint64_t> main_window_handle() {
  std::uint64_t value = kept_handle.load();
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace quillory::tuning
