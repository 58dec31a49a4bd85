#include "diagnostics/launch_outcome.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/thread.h"
#include "diagnostics/product_events.h"
#include "diagnostics/runtime_status.h"
#include "diagnostics/startup_timeline.h"
#include "platform/clock.h"

namespace quillory::diagnostics {

namespace {

std::atomic<bool> reached_home{false};
std::atomic<bool> page_loaded{false};

constexpr std::uint8_t kRuntimeReady = 1;

struct ExitRow {
  std::string event;
  nlohmann::json properties;
};

// Completion messages of the exit-row threads; one per row that was stored.
struct Completions {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t done = 0;
};

}  // namespace

std::string_view engine_runtime_state_word() {
  auto status = engine_runtime_status();
  if (!status) return "pending";
  return *status == kRuntimeReady ? "ready" : "unavailable";
}

void note_reached_home() { reached_home.store(true); }

void record_launch_outcome(const std::filesystem::path& db_path) {
  if (page_loaded.exchange(true)) return;
  (void)track_product_event(db_path, "desktop.window_first_paint", {{"sinceStartMs", startup_elapsed_ms()}});
}

void record_app_closed(const std::filesystem::path& db_path, std::chrono::nanoseconds limit) {
  const std::uint64_t seconds = startup_elapsed_ms() / 1000;
  const std::string_view state = engine_runtime_state_word();
  std::vector<ExitRow> rows;
  rows.push_back({"desktop.app_closed",
                  {{"secondsSinceOpen", seconds},
                   {"reachedHome", reached_home.load()},
                   {"pageLoaded", page_loaded.load()},
                   {"godot", state}}});
  if (state == "pending") {
    const std::uint64_t ms = seconds > std::numeric_limits<std::uint64_t>::max() / 1000
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : seconds * 1000;
    rows.push_back({"desktop.runtime_warm",
                    {{"godot", "unavailable"}, {"godotReason", "closed_during_warm"}, {"godotMs", ms}}});
  }

  auto completions = std::make_shared<Completions>();
  std::size_t started = 0;
  for (ExitRow& row : rows) {
    const std::string event = row.event;
    auto thread = common::spawn_named("quillory-exit-row", [db_path, row = std::move(row), completions] {
      (void)track_product_event(db_path, row.event, row.properties);
      std::lock_guard guard(completions->mutex);
      ++completions->done;
      completions->changed.notify_all();
    });
    if (!thread) {
      std::cerr << (event + "_thread_failed:" + thread.error().text() + "\n");
      continue;
    }
    thread->detach();
    ++started;
  }
  // The rows share one deadline; threads still storing afterwards are not waited for.
  std::unique_lock lock(completions->mutex);
  (void)platform::clock().wait_for(completions->changed, lock, limit,
                                   [&] { return completions->done >= started; });
}

}  // namespace quillory::diagnostics
