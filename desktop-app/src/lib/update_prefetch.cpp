#include "lib/update_prefetch.h"

#include <chrono>

#include "lib/lock_probe.h"
#include "platform/clock.h"
#include "platform/network_cost.h"
#include "platform/user_folders.h"
#include "platform/volume_space.h"

namespace quillory::lib {

namespace {

std::atomic<bool> required_fetch_flag{false};

constexpr std::size_t kReasonCodeLimit = 256;

bool installer_lock_taken(const std::filesystem::path& runtime_folder) {
  return lock_file_held_elsewhere(runtime_folder, kInstallerLockName);
}

}  // namespace

ConnectionCost query_connection_cost() {
  switch (platform::query_network_cost()) {
    case platform::NetworkCost::metered:
      return ConnectionCost::metered;
    case platform::NetworkCost::unmetered:
      return ConnectionCost::unmetered;
    case platform::NetworkCost::unknown:
      break;
  }
  return ConnectionCost::unknown;
}

common::Result<FreeSpaceProbe> probe_free_space_and_installer(const std::filesystem::path& folder,
                                                             const std::optional<std::filesystem::path>& runtime_folder) {
  auto free = platform::free_bytes_for_caller(folder.string());
  if (!free) return common::fail("update_free_space_unavailable");
  FreeSpaceProbe probe;
  probe.free_bytes = *free;
  probe.installer_running = runtime_folder && installer_lock_taken(*runtime_folder);
  return probe;
}

UpdatePrefetchConditions shell_update_prefetch_conditions(std::function<std::optional<std::string>()> busy_state,
                                                          std::shared_ptr<std::atomic<bool>> stop_flag) {
  UpdatePrefetchConditions conditions;
  conditions.busy_state = std::move(busy_state);
  conditions.connection_cost = query_connection_cost;
  conditions.free_space_and_installer = [](const std::filesystem::path& folder) {
    std::optional<std::filesystem::path> runtime_folder;
    if (auto found = platform::user_runtime_folder()) runtime_folder = *found;
    return probe_free_space_and_installer(folder, runtime_folder);
  };
  conditions.now_unix_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock().wall_now().time_since_epoch())
        .count();
  };
  conditions.stop_requested = [stop_flag = std::move(stop_flag)] { return stop_flag && stop_flag->load(); };
  conditions.required_fetch_running = required_update_fetch_started;
  return conditions;
}

void note_required_update_fetch_started() { required_fetch_flag.store(true); }

bool required_update_fetch_started() { return required_fetch_flag.load(); }

std::string update_reason_code(std::string_view failure) {
  std::string code(failure);
  for (char& c : code) {
    if (c == ':') c = '.';
  }
  if (code.empty()) return "unspecified_empty";
  if (code.size() > kReasonCodeLimit) return "unspecified_too_long";
  for (unsigned char c : code) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '.' && c != '_') return "unspecified_charset";
  }
  return code;
}

common::ErrorText handoff_trace_sync_error() { return common::ErrorText("windows_update_handoff_trace_sync_failed"); }

}  // namespace quillory::lib
