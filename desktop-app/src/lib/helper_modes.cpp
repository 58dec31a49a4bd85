#include "lib/helper_modes.h"

#include <iostream>

#include "agent_launch/connection_modes.h"
#include "agent_launch/launch_arguments.h"
#include "coding_agents/sign_in_page_mode.h"
#include "lib/app_folders.h"
#include "platform/process.h"
#include "project_stage/file_dialog_mode.h"
#include "runtime/director_runtime.h"
#include "runtime/install_folder.h"
#include "update/installer_check.h"

namespace quillory::lib {

namespace {

HelperModeOutcome outcome_of(std::optional<int> code) {
  if (!code) return {};
  return HelperModeOutcome{true, *code};
}

HelperModeOutcome unavailable(const std::string& detail) {
  std::cerr << ("bundled_coordinator_unavailable:" + detail + "\n");
  return HelperModeOutcome{true, 1};
}

}  // namespace

HelperModeOutcome run_bundled_coordinator_mode_for(const std::vector<std::string>& arguments,
                                                   const common::Result<std::filesystem::path>& executable_path) {
  if (arguments.size() < 2 || arguments[1] != kBundledCoordinatorOption) return {};
  std::vector<std::string> pass_through(arguments.begin() + 2, arguments.end());
  if (!executable_path) return unavailable(executable_path.error().text());
  auto install_root = runtime::install_root_for_executable(*executable_path);
  if (!install_root) return unavailable(install_root.error().text());
  auto proof = runtime::proved_director_runtime(*install_root);
  if (!proof) return unavailable(proof.error().text());
  auto node = runtime::process_argument_path((*proof)->node_path);
  if (!node) return unavailable(node.error().text());
  auto entry = runtime::process_argument_path((*proof)->coordinator_path);
  if (!entry) return unavailable(entry.error().text());
  platform::ChildRun run;
  run.program = *node;
  run.arguments.push_back(*entry);
  run.arguments.insert(run.arguments.end(), pass_through.begin(), pass_through.end());
  auto ended = platform::run_child(run);
  if (!ended) {
    std::cerr << ("bundled_coordinator_start_failed:" + ended.error().text() + "\n");
    return HelperModeOutcome{true, 1};
  }
  return HelperModeOutcome{true, ended->exit_code};
}

HelperModeOutcome run_bundled_coordinator_mode() {
  common::Result<std::filesystem::path> executable = common::fail("current_exe_unavailable");
  if (auto path = platform::current_executable_path()) {
    executable = std::filesystem::path(*path);
  } else {
    executable = common::fail("current_exe_unavailable", path.error().text());
  }
  return run_bundled_coordinator_mode_for(platform::process_arguments(), executable);
}

HelperModeOutcome run_helper_modes() {
  if (auto outcome = outcome_of(update::installer_check_mode()); outcome.handled) return outcome;
  if (auto outcome = outcome_of(coding_agents::claude_code_sign_in_page_mode()); outcome.handled) return outcome;
  if (auto outcome = run_bundled_coordinator_mode(); outcome.handled) return outcome;
  if (auto outcome = outcome_of(agent_launch::remove_agent_connection_mode(app_data_folder())); outcome.handled) {
    return outcome;
  }
  if (auto outcome = outcome_of(agent_launch::agent_launch_mode()); outcome.handled) return outcome;
  return outcome_of(project_stage::file_dialog_mode());
}

}  // namespace quillory::lib
