#include "native/desktop_presence_watch.h"

#include <chrono>

#include "platform/clock.h"

namespace quillory::native {

namespace {

using namespace std::chrono_literals;

constexpr auto kPresenceInterval = 200ms;

bool watch_over(const runtime::DesktopPresenceWatch& watch) {
  return watch.flags[runtime::kPresenceFlagEnded].load() != 0 || !runtime::is_armed_desktop_presence_watch(&watch);
}

}  // namespace

void run_desktop_presence_watch(std::shared_ptr<runtime::DesktopPresenceWatch> watch) {
  if (!watch) return;
  for (;;) {
    if (watch_over(*watch)) break;
    std::unique_lock lock(watch->ended_signal.mutex);
    platform::clock().wait_for(watch->ended_signal.changed, lock, kPresenceInterval,
                               [&watch] { return watch->ended_signal.flag; });
  }
  watch->thread_stopped.set();
}

bool mark_desktop_presence_watch_ended(runtime::DesktopPresenceWatch& watch, std::uint8_t reason) {
  if (watch.flags[runtime::kPresenceFlagEnded].exchange(1) != 0) return false;
  watch.end_reason = reason;
  watch.ended_signal.set();
  return true;
}

void end_desktop_presence_watch(std::uint8_t reason) {
  auto watch = runtime::take_desktop_presence_watch();
  if (watch) (void)mark_desktop_presence_watch_ended(*watch, reason);
}

}  // namespace quillory::native
