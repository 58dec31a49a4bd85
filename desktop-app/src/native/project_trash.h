#pragma once
// Moving a game folder to the trash when the user deletes the game, so that it can still be
// put back from the desktop's trash.

#include <expected>
#include <functional>
#include <string_view>

#include "common/result.h"
#include "platform/trash.h"

namespace quillory::native {

// One move of a folder to the trash, as the platform makes it.
using TrashMove = std::function<std::expected<void, platform::TrashFailure>(std::string_view path)>;

// Moves the folder at the absolute `path` to the trash. A folder in use is tried again every
// 500 ms until 10 s have passed since the first try. Errors: the argument-path check's text,
// "project_delete_cancelled", "project_folder_in_use: g_file_trash " + the system's message,
// "project_folder_in_use: part of the folder is still there" (the move reported success but
// the path is still there), "project_delete_trash_failed: g_file_trash " + the message.
[[nodiscard]] common::Result<void> trash_project_folder(std::string_view path);

// The same with the move given by the caller.
[[nodiscard]] common::Result<void> trash_project_folder_with(std::string_view path, const TrashMove& move);

}  // namespace quillory::native
