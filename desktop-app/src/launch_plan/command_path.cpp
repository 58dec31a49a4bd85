#include "launch_plan/command_path.h"

#include <iostream>

#include "common/thread.h"
#include "update/startup_update.h"

namespace quillory::launch_plan {

void run_command_path(const std::filesystem::path& install_folder) {
  auto changed = update::put_command_on_path(install_folder);
  if (!changed) {
    std::cerr << ("quillory_command_path_failed:" + changed.error().text() + "\n");
  } else if (*changed) {
    std::cerr << "quillory_command_put_on_path\n";
  }
}

void start_command_path_thread(const std::filesystem::path& install_folder) {
  auto thread = common::spawn_named("quillory-command-path", [install_folder] { run_command_path(install_folder); });
  if (!thread) {
    std::cerr << ("quillory_command_path_unspawned:" + thread.error().text() + "\n");
    return;
  }
  thread->detach();
}

}  // namespace quillory::launch_plan
