#pragma once
// Which project paths belong to the game. The app's own and the system's paths are never
// captured, undone, reverted or copied on the user's behalf.

#include <string_view>

namespace quillory::native {

// For a project-relative path with '/' separators: false for the ".quillory" folder, the
// editor add-on folder, version-control and system folders and files, logs and export presets
// (the app's key, token and session files live inside ".quillory"); true otherwise.
[[nodiscard]] bool is_game_project_file(std::string_view path);

}  // namespace quillory::native
