#include "project_stage/storage_folders.h"

#include <mutex>

namespace quillory::project_stage {

namespace {
std::mutex folder_mutex;
std::optional<std::filesystem::path> kept_folder;
}  // namespace

void set_storage_support_folder(const std::filesystem::path& support_folder) {
  std::lock_guard guard(folder_mutex);
  if (!kept_folder) kept_folder = support_folder;
}

std::optional<std::filesystem::path> storage_support_folder() {
  std::lock_guard guard(folder_mutex);
  return kept_folder;
}

common::Result<void> recover_local_assets_on_open(const std::filesystem::path&, const local_state::ChatRow&) {
  return common::ok();
}

}  // namespace quillory::project_stage
