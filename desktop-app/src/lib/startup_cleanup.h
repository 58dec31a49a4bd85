#pragma once
// The start-up clean-up: leftovers of a crash or forced exit (served turn folders, asset-turn
// scopes, staged attachments and asset references, interrupted release exports) are removed on
// the thread "quillory-startup-cleanup" while the window opens. Work that touches the same
// folders calls wait_for_startup_cleanup() first.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "stage_host/served_turn_folders.h"

namespace quillory::lib {

// The process-wide gate: `running` is true from scheduling until the clean-up thread ends
// (whether the work succeeded, failed or threw). It never becomes true twice in one process.
class StartupCleanupGate {
 public:
  // Marks the clean-up scheduled.
  void begin();
  // Marks it over and wakes every waiter.
  void finish();
  // Blocks while the clean-up runs; a call that has to wait first writes the marker
  // "startup_cleanup_waited_on" through `mark` (stderr when empty). Returns at once when the
  // clean-up is not running.
  void wait(const std::function<void(std::string_view)>& mark = {});
  [[nodiscard]] bool running() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable done_;
  bool running_ = false;
};

// The one gate of the program.
StartupCleanupGate& startup_cleanup_gate();

// The services the clean-up runs, in order. Defaults (from default_startup_cleanup_services())
// call the owning modules; tests may swap single entries. An empty entry is a service this
// build does not have: its step writes only its marker.
struct StartupCleanupServices {
  std::function<stage_host::ServedTurnFolderCounts(const std::filesystem::path& support)> remove_served_turn_folders;
  std::function<common::Result<void>(const std::filesystem::path& support)> prepare_local_asset_turn_scope;
  std::function<common::Result<void>(const std::filesystem::path& support)> clear_attachment_staging;
  std::function<common::Result<void>(const std::filesystem::path& support)> clear_asset_reference_staging;
  // The ids of the export operations that had to be set aside, or the recovery's failure.
  std::function<common::Result<std::vector<std::string>>(const std::filesystem::path& support,
                                                         const std::filesystem::path& install_resources)>
      recover_release_exports;
  // Records the product event "desktop.startup_recovery_failed" with these properties.
  std::function<void(const std::filesystem::path& db_path, std::string_view event,
                     const nlohmann::json& properties)>
      track_product_event;
  // Builds the failure event's properties from a failure text.
  std::function<nlohmann::json(std::string_view failure)> failure_event_properties;
  // Writes one start-up phase marker (the start-up log's marker writer); when empty, the
  // marker name alone is written to stderr as one line.
  std::function<void(std::string_view name)> mark;
  // Writes one line to stderr (tests capture it); when empty, stderr.
  std::function<void(std::string_view line)> log_line;
};

StartupCleanupServices default_startup_cleanup_services();

struct StartupCleanupInputs {
  std::filesystem::path db_path;
  std::filesystem::path support_folder;
  std::filesystem::path install_resources;
  // Runs on the clean-up thread after the gate is released, only when the clean-up did not
  // throw (the start-up passes the first-input recorder with the application handle here).
  std::function<void()> after_cleanup;
};

// Runs the clean-up steps in order on the calling thread; no step stops the others. Does not
// touch the gate. Exposed for the thread body and tests.
void run_startup_cleanup(const StartupCleanupInputs& inputs, const StartupCleanupServices& services);

// Sets the gate running and starts the detached thread "quillory-startup-cleanup". When the
// thread cannot start, the gate is released again and the error is
// "startup_cleanup_thread_failed:<system error text>".
[[nodiscard]] common::Result<void> start_startup_cleanup(StartupCleanupGate& gate, StartupCleanupInputs inputs,
                                                         StartupCleanupServices services = default_startup_cleanup_services());

// Blocks until the start-up clean-up is over (returns at once when it is not running).
// Called before a director turn registers, before a release export starts, and before a
// turn's local asset authority opens. The waited-on marker goes through the marker writer
// installed with set_startup_cleanup_marker (stderr until one is installed).
void wait_for_startup_cleanup();
// Installs the start-up log's marker writer used by wait_for_startup_cleanup (first wins).
void set_startup_cleanup_marker(std::function<void(std::string_view name)> mark);

}  // namespace quillory::lib
