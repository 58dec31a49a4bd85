#pragma once
// The support folder as the storage code knows it, handed over once by the start-up, and the
// recovery of a chat project's local asset transactions when the app opens.

#include <filesystem>
#include <optional>

#include "common/result.h"
#include "local_state/chats.h"

namespace quillory::project_stage {

// Keeps the support folder for storage code; the first call wins.
void set_storage_support_folder(const std::filesystem::path& support_folder);
std::optional<std::filesystem::path> storage_support_folder();

// Recovers the local asset transactions of the chat's project that a crash left open. This
// build has no asset transaction recovery yet: "recover_local_assets_on_open_not_built".
common::Result<void> recover_local_assets_on_open(const std::filesystem::path& support_folder,
                                                  const local_state::ChatRow& chat);

// The same recovery as the snapshot of a chat asks for it, with the state database path: it
// works in the support folder kept for storage code ("local_asset_support_root_missing" before
// one is kept) and answers as recover_local_assets_on_open.
common::Result<void> recover_project_local_assets(const std::filesystem::path& db_path,
                                                  const local_state::ChatRow& chat);

}  // namespace quillory::project_stage
