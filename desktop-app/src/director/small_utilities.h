#pragma once
// Small operations the director's callers share: one scheme's entry of a per-scheme proxy
// list, the report of slow multi-step operations, the windows of one process, and the project
// compatibility scan as the director runs it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "native/compatibility_scan.h"
#include "path_policy/project_root.h"
#include "platform/desktop_windows.h"

namespace quillory::director {

// The instant an operation started, the last mark, and its phases with their whole
// milliseconds.
struct PhaseTimer {
  using Clock = std::chrono::steady_clock;
  Clock::time_point started = Clock::now();
  Clock::time_point last_mark = started;
  std::vector<std::pair<std::string_view, std::uint64_t>> phases;
};

// Appends `name` with the milliseconds since the last mark and moves the mark to now.
void mark_phase(PhaseTimer& timer, std::string_view name);

// The line "<label>:total=<ms>ms:<name>=<ms>,..." when `elapsed` is at least `threshold`,
// else none.
[[nodiscard]] std::optional<std::string> slow_phases_line(const PhaseTimer& timer, std::string_view label,
                                                          std::chrono::milliseconds threshold,
                                                          std::chrono::milliseconds elapsed);
// Writes that line to standard error for the time since the timer started.
void report_slow_phases(const PhaseTimer& timer, std::string_view label, std::chrono::milliseconds threshold);

inline constexpr std::string_view kAccountSessionRecheckSlow = "account_session_recheck_slow";
inline constexpr std::chrono::milliseconds kAccountSessionRecheckThreshold{1000};
inline constexpr std::string_view kHistoryPurgeSlow = "history_purge_slow";
inline constexpr std::chrono::milliseconds kHistoryPurgeThreshold{500};

// The address for `scheme` ("http" or "https", any letter case) in a list of "scheme=address"
// entries separated by ";"; none when no entry names it with a non-empty address.
[[nodiscard]] std::optional<std::string> find_proxy_for_scheme(std::string_view proxies, std::string_view scheme);

// What the per-window step of a top-level window enumeration gathers: the windows owned by one
// process.
struct ProcessWindowCollector {
  std::uint32_t process_id = 0;
  std::vector<platform::WindowHandle> windows;
};

// Appends `window` when `desktop` names the collector's process as its owner. Always answers
// true: the enumeration goes on.
bool collect_process_windows(platform::DesktopWindows& desktop, platform::WindowHandle window,
                             ProcessWindowCollector& collector);

// The compatibility scan of `project`, never stopped; its error text unchanged.
[[nodiscard]] common::Result<native::ProjectCompatibilityScan> scan_project_for_director(
    const path_policy::ProjectRoot& project);

}  // namespace quillory::director
