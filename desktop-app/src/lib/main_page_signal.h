#pragma once
// The moment the main window's page first started to load, which deferred start-up work waits
// for: such work runs once the interface was served its first full snapshot, or 10 seconds
// after that moment, or at once when it has been let go.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

namespace quillory::lib {

inline constexpr std::chrono::seconds kDeferredStartWorkDelay{10};

class MainPageStartSignal {
 public:
  // The first call keeps the present instant and wakes every waiter; later calls change nothing.
  void mark_started();
  // Lets every waiter go at once, now and later.
  void allow_deferred_work_now();
  // The interface was served its first full snapshot: lets every waiter go, now and later.
  void note_first_app_snapshot();
  // The instant of the first main-page start, or none before it.
  std::optional<std::chrono::steady_clock::time_point> start_instant() const;
  // Returns once deferred work may run, with why: "snapshot" as soon as the first full snapshot
  // was served, "timer" 10 seconds after the first start (sleeping without limit while there
  // was none) or as soon as it has been let go.
  std::string_view wait_for_deferred_work();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::chrono::steady_clock::time_point> started_;
  bool run_now_ = false;
  bool snapshot_served_ = false;
};

// The process-wide signal.
MainPageStartSignal& main_page_start_signal();

// Marks the process-wide signal; the page-load handler calls it for every start of "main".
void mark_main_page_started();

}  // namespace quillory::lib
