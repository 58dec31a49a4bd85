#include "project_stage/storage_folders.h"

#include "common/kept_value.h"


namespace quillory::project_stage {

namespace {
common::KeptValue<std::filesystem::path> kept_folder;
}  // namespace

void set_storage_support_folder(const std::filesystem::path& support_folder) {
  kept_folder.keep(support_folder);
}

std::optional<std::filesystem::path> storage_support_folder() { return kept_folder.get(); }

common::Result<void> recover_local_assets_on_open(const std::filesystem::path&, const local_state::ChatRow&) {
  return common::fail("recover_local_assets_on_open_not_built");
}

common::Result<void> recover_project_local_assets(const std::filesystem::path&, const local_state::ChatRow& chat) {
  auto support = storage_support_folder();
  if (!support) return common::fail("local_asset_support_root_missing");
  return recover_local_assets_on_open(*support, chat);
}

}  // namespace quillory::project_stage
