#pragma once
// The set-aside folder inside a project, ".quillory/undone/<stamp>", where undo and revert move
// the versions they replace instead of overwriting or deleting them; and the steps that move a
// file aside, put a version back and move a set-aside copy back.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "turn_undo/services.h"

namespace quillory::turn_undo {

// Makes a fresh owner-only folder (the stamp, then "-2" to "-49") holding an empty ".gdignore";
// its project-relative path. Errors: "turn_undo_folder_unavailable" and those of the folder
// creation and of the marker's write.
[[nodiscard]] common::Result<std::string> create_set_aside_folder(const path_policy::ProjectRoot& root);
// Removes the folder when nothing but empty folders and its ".gdignore" are in it.
void remove_empty_set_aside_folder(const path_policy::ProjectRoot& root, std::string_view folder);

// Whether the capture enters a folder: not for one whose every file would be app-private.
[[nodiscard]] bool snapshot_scan_directory_filter(const TurnUndoServices& services, std::string_view directory);

// Renames the file at `path` to `<folder>/<path>`, never replacing anything.
[[nodiscard]] common::Result<void> move_aside(const path_policy::ProjectRoot& root, std::string_view folder,
                                              std::string_view path);
// Writes `bytes` at `path` (making its folders) through the atomic replace-write.
[[nodiscard]] common::Result<void> put_back(const path_policy::ProjectRoot& root, std::string_view path,
                                            std::span<const std::uint8_t> bytes);
// Renames `<folder>/<path>` back to `path` (making its folders), never replacing anything.
[[nodiscard]] common::Result<void> move_back(const path_policy::ProjectRoot& root, std::string_view folder,
                                             std::string_view path);

[[nodiscard]] std::string set_aside_path(std::string_view folder, std::string_view path);

}  // namespace quillory::turn_undo
