#pragma once
// The start-up timeline: one process-wide monotonic start instant and the ordered list of
// start-up phase markers. Every stage of the start writes
// "startup_phase:<name>:<ms since the start-up clock>:<unix ms>" to standard error and keeps
// (name, elapsed ms) here for the records that describe the launch.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::diagnostics {

struct StartupPhase {
  std::string name;
  std::uint64_t elapsed_ms = 0;  // saturates at the largest value
  friend bool operator==(const StartupPhase&, const StartupPhase&) = default;
};

// The start-up clock's instant: set by the first caller, the same for every later one.
std::chrono::steady_clock::time_point startup_clock_start();

// Whole milliseconds since the start-up clock (saturating).
std::uint64_t startup_elapsed_ms();

// Writes the marker line for `name` to standard error and appends it to the phase list.
void mark_startup_phase(std::string_view name);

// The phases written so far, in order.
std::vector<StartupPhase> startup_phases();

// The milliseconds the start waited for an installer, kept once per process.
void set_installer_wait_ms(std::uint64_t waited_ms);
std::optional<std::uint64_t> installer_wait_ms();

// The marker line as written: "startup_phase:<name>:<elapsed_ms>:<unix_ms>".
std::string startup_phase_line(std::string_view name, std::uint64_t elapsed_ms, std::uint64_t unix_ms);

}  // namespace quillory::diagnostics
