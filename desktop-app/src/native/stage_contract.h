#pragma once
// Bringing a game's stage contract back from the program's mirror of it when the game's stage
// capability manifest has lost its bindings.

#include <filesystem>

#include "path_policy/project_root.h"

namespace quillory::native {

// Restores the stage contract of the game at `root` from its mirror when its manifest calls
// for it; never fails the caller. This build keeps no stage contract mirror yet: it writes
// "restore_stage_contract_not_built" to standard error once per process and changes nothing.
void restore_stage_contract(const std::filesystem::path& db_path, const std::filesystem::path& support_folder,
                            const path_policy::ProjectRoot& root);

}  // namespace quillory::native
