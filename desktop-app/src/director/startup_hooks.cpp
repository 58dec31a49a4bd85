#include "director/startup_hooks.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace quillory::director {

namespace {

std::mutex hooks_mutex;
std::optional<std::thread::id> ui_thread;
std::optional<framework::AppHandle> streamed_sink;
std::optional<framework::AppHandle> stage_notifier;
thread_local bool marked_ui_thread = false;

}  // namespace

void mark_ui_thread() {
  std::lock_guard guard(hooks_mutex);
  if (ui_thread) return;
  ui_thread = std::this_thread::get_id();
  marked_ui_thread = true;
}

bool is_ui_thread() { return marked_ui_thread; }

void install_turn_streamed_sink(const framework::AppHandle& app) {
  std::lock_guard guard(hooks_mutex);
  if (!streamed_sink) streamed_sink = app;
}

std::optional<framework::AppHandle> turn_streamed_sink() {
  std::lock_guard guard(hooks_mutex);
  return streamed_sink;
}

void install_stage_host_notifier(const framework::AppHandle& app) {
  std::lock_guard guard(hooks_mutex);
  if (!stage_notifier) stage_notifier = app;
}

std::optional<framework::AppHandle> stage_host_notifier() {
  std::lock_guard guard(hooks_mutex);
  return stage_notifier;
}

}  // namespace quillory::director
