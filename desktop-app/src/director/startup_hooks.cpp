#include "director/startup_hooks.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "common/kept_value.h"

namespace quillory::director {

namespace {

std::mutex hooks_mutex;
std::optional<std::thread::id> ui_thread;
common::KeptValue<framework::AppHandle> streamed_sink;
common::KeptValue<framework::AppHandle> stage_notifier;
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
  streamed_sink.keep(app);
}

std::optional<framework::AppHandle> turn_streamed_sink() { return streamed_sink.get(); }

void install_stage_host_notifier(const framework::AppHandle& app) {
  stage_notifier.keep(app);
}

std::optional<framework::AppHandle> stage_host_notifier() { return stage_notifier.get(); }

}  // namespace quillory::director
