#include "lib/dispatch_answered_commands.h"

#include <atomic>

#include "dispatch/dispatcher.h"
#include "platform/clock.h"

namespace quillory::lib {

namespace {

std::atomic<bool> g_after_play{true};
std::atomic<bool> g_window_shows_chat{true};
std::atomic<bool> g_sign_in_poll_nudge{false};

constexpr std::chrono::milliseconds kNudgeLookInterval{50};

}  // namespace

bool after_play_flag() { return g_after_play.load(std::memory_order_relaxed); }

bool window_shows_chat_flag() { return g_window_shows_chat.load(std::memory_order_relaxed); }

bool take_sign_in_poll_nudge() { return g_sign_in_poll_nudge.exchange(false, std::memory_order_relaxed); }

bool wait_out_sign_in_poll_interval(std::chrono::milliseconds interval) {
  platform::Clock& clock = platform::clock();
  const auto deadline = clock.now() + interval;
  for (;;) {
    if (take_sign_in_poll_nudge()) return true;
    const auto now = clock.now();
    if (now >= deadline) return false;
    clock.sleep_for(std::min<std::chrono::nanoseconds>(kNudgeLookInterval, deadline - now));
  }
}

common::Result<void> note_after_play(bool on) {
  g_after_play.exchange(on, std::memory_order_relaxed);
  return common::ok();
}

common::Result<void> note_window_shows_chat(bool shows) {
  g_window_shows_chat.exchange(shows, std::memory_order_relaxed);
  return common::ok();
}

common::Result<void> nudge_sign_in_poll() {
  g_sign_in_poll_nudge.store(true, std::memory_order_relaxed);
  return common::ok();
}

nlohmann::json browser_host() { return nlohmann::json{{"browser", false}}; }

dispatch::ClockStatus clock_status_record(std::int64_t service_clock_offset) {
  if (service_clock_offset == kServiceClockOffsetUnmeasured) return dispatch::ClockStatus::of(std::nullopt);
  return dispatch::ClockStatus::of(service_clock_offset);
}

void register_dispatcher_commands(dispatch::Dispatcher& dispatcher) {
  dispatcher.add_sync<"browser_host">(browser_host);
  dispatcher.add_sync<"note_after_play">(note_after_play);
  dispatcher.add_sync<"note_window_shows_chat">(note_window_shows_chat);
  dispatcher.add_sync<"nudge_sign_in_poll">(nudge_sign_in_poll);
  // clock_status joins when the process-wide service clock offset exists: it only reads it.
}

}  // namespace quillory::lib
