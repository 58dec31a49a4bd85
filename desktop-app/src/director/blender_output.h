#pragma once
// The folder inside a game that holds an asset's Blender scene, marked with an empty
// ".gdignore" so the engine does not import the scene's working files.

#include <string_view>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::director {

// Makes "assets/Models/<asset name>/source" with its missing parents and an empty ".gdignore"
// in it; an existing folder and an existing marker (whatever it holds) are left as they are.
// Error: "blender_folder_failed: The app could not make res://<folder>/ for the asset's Blender
// scene (<cause>). Nothing was run."
[[nodiscard]] common::Result<void> prepare_blender_output_folder(const path_policy::ProjectRoot& root,
                                                                 std::string_view asset_name);

}  // namespace quillory::director
