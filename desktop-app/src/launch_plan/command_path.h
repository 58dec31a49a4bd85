#pragma once
// Putting the console launcher on the user's command path, on a thread of its own at start.

#include <filesystem>

namespace quillory::launch_plan {

// The body of "quillory-command-path": runs put_command_on_path; a failure is written as
// "quillory_command_path_failed:<error>", a change as "quillory_command_put_on_path"; nothing
// when nothing had to change.
void run_command_path(const std::filesystem::path& install_folder);

// Starts "quillory-command-path" (detached); a thread that cannot start is written as
// "quillory_command_path_unspawned:<error>".
void start_command_path_thread(const std::filesystem::path& install_folder);

}  // namespace quillory::launch_plan
