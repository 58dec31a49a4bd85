#pragma once
// The framework's set-up hook and the ordered set-up steps of the program's start: prove the
// install, open the program's folders and database, recover what a crash left behind, start the
// background threads, and make and register AppState. A fatal step ends in the start-up failure
// report; a logged step writes one line and the start goes on.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "framework/app.h"

namespace quillory::lib {

// The texts of the fatal steps: "<code>:<detail>".
common::ErrorText application_support_unavailable(std::string_view detail);
common::ErrorText application_support_create_failed(std::string_view detail);
common::ErrorText resource_directory_unavailable(std::string_view detail);
common::ErrorText operation_startup_recovery_failed(std::string_view detail);
common::ErrorText export_template_cache_unavailable(std::string_view detail);
common::ErrorText windows_current_process_executable_lease_failed(std::string_view detail);

// The step the set-up is in, for the failure report.
struct SetupProgress {
  std::string_view step = "setup";
};

// Runs the set-up steps in order; the error is the text of the first fatal step, whose name is
// left in `progress`.
[[nodiscard]] common::Result<void> run_setup_steps(const framework::AppHandle& app, SetupProgress& progress);

// Starts the runtime warm-up and the delayed leftover sweep, unless QUILLORY_COLD_LAUNCH_PROBE is
// set (to any value, the empty one included): a cold launch is being measured and nothing may
// compete with it. True when they were started.
bool start_background_warm_up(const std::filesystem::path& install_resources, const std::filesystem::path& support,
                              const std::filesystem::path& db_path);

// Called once by the framework on the main thread before the event loop starts. A failed step
// never returns here: the failure report ends the process with code 1.
[[nodiscard]] common::Result<void> setup_hook(const framework::AppHandle& app);

}  // namespace quillory::lib
