#include "lib/main_page_signal.h"

#include "platform/clock.h"

namespace quillory::lib {

void MainPageStartSignal::mark_started() {
  std::lock_guard guard(mutex_);
  if (started_) return;
  started_ = platform::clock().now();
  changed_.notify_all();
}

void MainPageStartSignal::allow_deferred_work_now() {
  std::lock_guard guard(mutex_);
  run_now_ = true;
  changed_.notify_all();
}

void MainPageStartSignal::note_first_app_snapshot() {
  std::lock_guard guard(mutex_);
  snapshot_served_ = true;
  changed_.notify_all();
}

std::optional<std::chrono::steady_clock::time_point> MainPageStartSignal::start_instant() const {
  std::lock_guard guard(mutex_);
  return started_;
}

std::string_view MainPageStartSignal::wait_for_deferred_work() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (snapshot_served_) return "snapshot";
    if (run_now_) return "timer";
    if (!started_) {
      changed_.wait(lock, [this] { return snapshot_served_ || run_now_ || started_.has_value(); });
      continue;
    }
    const auto due = *started_ + kDeferredStartWorkDelay;
    const auto now = platform::clock().now();
    if (now >= due) return "timer";
    (void)platform::clock().wait_for(changed_, lock, due - now, [this] { return snapshot_served_ || run_now_; });
  }
}

MainPageStartSignal& main_page_start_signal() {
  static MainPageStartSignal signal;
  return signal;
}

void mark_main_page_started() { main_page_start_signal().mark_started(); }

}  // namespace quillory::lib
