#pragma once
// Before any window exists the program decides whether this process is the application or a
// short-lived helper: the same executable is started by the installer, by outside coding agents,
// by itself for native file dialogs and to run the installed director coordinator. The first
// helper mode that claims the process ends it with the mode's own exit code.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quillory::lib {

struct HelperModeOutcome {
  bool handled = false;
  std::int32_t exit_code = 0;  // meaningless when not handled
  friend bool operator==(const HelperModeOutcome&, const HelperModeOutcome&) = default;
};

inline constexpr std::string_view kBundledCoordinatorOption = "--bundled-coordinator";

// "--bundled-coordinator [arguments...]": runs the installed director coordinator on the
// installed Node runtime with the remaining arguments and ends with its exit code. Failures
// before the start write "bundled_coordinator_unavailable:<detail>", a failed start
// "bundled_coordinator_start_failed:<system text>"; both end with code 1.
HelperModeOutcome run_bundled_coordinator_mode();
// The same for explicit arguments (program first) and a running executable's path.
HelperModeOutcome run_bundled_coordinator_mode_for(const std::vector<std::string>& arguments,
                                                   const common::Result<std::filesystem::path>& executable_path);

// Every helper mode in its fixed order: installer check and link, the coding agent's sign-in
// page, the bundled coordinator, the agent-connection modes, the agent launch, the file dialog.
HelperModeOutcome run_helper_modes();

}  // namespace quillory::lib
