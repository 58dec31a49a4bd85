#include "local_models/taskbar_progress.h"

#include <mutex>
#include <utility>

namespace quillory::local_models {

namespace {

std::mutex shown_mutex;
std::optional<std::pair<std::uint64_t, TaskbarProgress>> shown;

}  // namespace

void set_taskbar_progress(common::StreamReceiver<TaskbarProgress> updates,
                          std::function<std::optional<std::uint64_t>()> main_window_handle) {
  while (auto update = updates.receive()) {
    auto window = main_window_handle ? main_window_handle() : std::nullopt;
    if (!window) continue;
    std::lock_guard guard(shown_mutex);
    shown = std::pair(*window, *update);
  }
}

std::optional<std::pair<std::uint64_t, TaskbarProgress>> shown_taskbar_progress() {
  std::lock_guard guard(shown_mutex);
  return shown;
}

}  // namespace quillory::local_models
