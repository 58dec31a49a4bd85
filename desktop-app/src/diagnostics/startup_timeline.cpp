#include "diagnostics/startup_timeline.h"

#include <iostream>
#include <limits>
#include <mutex>

#include "common/kept_value.h"
#include "platform/clock.h"

namespace quillory::diagnostics {

namespace {

std::mutex& phase_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<StartupPhase>& phase_list() {
  static std::vector<StartupPhase> list;
  return list;
}

std::uint64_t whole_ms(std::chrono::nanoseconds span) {
  if (span.count() <= 0) return 0;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  auto rest = span - seconds;
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  const auto s = static_cast<std::uint64_t>(seconds.count());
  if (s > (limit - 999) / 1000) return limit;
  return s * 1000 + static_cast<std::uint64_t>(rest.count() / 1'000'000);
}

}  // namespace

std::chrono::steady_clock::time_point startup_clock_start() {
  static const std::chrono::steady_clock::time_point start = platform::clock().now();
  return start;
}

std::uint64_t startup_elapsed_ms() {
  auto start = startup_clock_start();
  return whole_ms(platform::clock().now() - start);
}

std::string startup_phase_line(std::string_view name, std::uint64_t elapsed_ms, std::uint64_t unix_ms) {
  std::string line = "startup_phase:";
  line.append(name).append(":").append(std::to_string(elapsed_ms)).append(":").append(std::to_string(unix_ms));
  return line;
}

void mark_startup_phase(std::string_view name) {
  const std::uint64_t elapsed = startup_elapsed_ms();
  const auto since_epoch = platform::clock().wall_now().time_since_epoch();
  const std::uint64_t unix_ms = whole_ms(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch));
  std::cerr << (startup_phase_line(name, elapsed, unix_ms) + "\n");
  std::lock_guard guard(phase_mutex());
  phase_list().push_back(StartupPhase{std::string(name), elapsed});
}

namespace {
common::KeptValue<std::uint64_t> waited_for_installer;
}  // namespace

void set_installer_wait_ms(std::uint64_t waited_ms) {
  waited_for_installer.keep(waited_ms);
}

std::optional<std::uint64_t> installer_wait_ms() { return waited_for_installer.get(); }

std::vector<StartupPhase> startup_phases() {
  std::lock_guard guard(phase_mutex());
  return phase_list();
}

}  // namespace quillory::diagnostics
