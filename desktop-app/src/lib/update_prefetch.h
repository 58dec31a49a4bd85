#pragma once
// The shell's side of the update prefetch: the conditions through which the prefetch decision
// asks about the machine and the app, the process-wide flag of a required update fetch, the
// normaliser of update failure texts into reason codes, and the error of an unsynced hand-off
// trace.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillory::lib {

enum class ConnectionCost { unmetered, metered, unknown };

struct FreeSpaceProbe {
  std::uint64_t free_bytes = 0;
  bool installer_running = false;
};

// The six operations the prefetcher calls, in slot order.
struct UpdatePrefetchConditions {
  std::function<std::optional<std::string>()> busy_state;  // "busy_turn", "busy_play" or none
  std::function<ConnectionCost()> connection_cost;
  std::function<common::Result<FreeSpaceProbe>(const std::filesystem::path& folder)> free_space_and_installer;
  std::function<std::int64_t()> now_unix_ms;
  std::function<bool()> stop_requested;
  std::function<bool()> required_fetch_running;
};

// The conditions with the shell's probes; the busy state and the stop flag are the prefetcher's.
UpdatePrefetchConditions shell_update_prefetch_conditions(std::function<std::optional<std::string>()> busy_state,
                                                          std::shared_ptr<std::atomic<bool>> stop_flag);

// Metered for any metered (or guessed metered) connection, unmetered for an unrestricted one,
// unknown otherwise and whenever the query fails.
ConnectionCost query_connection_cost();

// The name of the installer's lock in the user's runtime folder (the installer's named mutex
// "Local\Quillory.Installer.v1").
inline constexpr std::string_view kInstallerLockName = "Quillory.Installer.v1";

// The free bytes available to the caller on `folder`'s volume, and whether another process
// holds the installer's lock in `runtime_folder` (probed, never created or kept);
// "update_free_space_unavailable" when the free space cannot be read.
common::Result<FreeSpaceProbe> probe_free_space_and_installer(const std::filesystem::path& folder,
                                                             const std::optional<std::filesystem::path>& runtime_folder);

// Set once when the required update fetch starts; never cleared.
void note_required_update_fetch_started();
bool required_update_fetch_started();

// The reason code of a failed update check: ':' turned into '.'; "unspecified_empty",
// "unspecified_too_long" (over 256 bytes) or "unspecified_charset" (anything but ASCII letters,
// digits, '-', '.', '_').
std::string update_reason_code(std::string_view failure);

// What a failed sync of the installer hand-off trace file answers (the system error dropped).
common::ErrorText handoff_trace_sync_error();

}  // namespace quillory::lib
