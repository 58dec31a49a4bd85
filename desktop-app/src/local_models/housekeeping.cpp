#include "local_models/housekeeping.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "common/thread.h"
#include "platform/clock.h"

namespace quillory::local_models {

namespace {
std::mutex folders_mutex;
std::optional<LocalModelFolders> kept_folders;
}  // namespace

void start_local_model_housekeeping(const std::filesystem::path& install_resources,
                                    const std::filesystem::path& support_folder) {
  {
    std::lock_guard guard(folders_mutex);
    if (kept_folders) return;
    kept_folders = LocalModelFolders{install_resources, support_folder};
  }
  std::cerr << "local_model_housekeeping_not_built\n";
}

std::optional<LocalModelFolders> local_model_runtime_folders() {
  std::lock_guard guard(folders_mutex);
  return kept_folders;
}

void local_model_housekeeping_tick() {}

}  // namespace quillory::local_models
