#pragma once
// The clean filter that keeps the program's own editor plugin entries out of commits of a
// game's project.godot. The filter script lives inside the repository's git folder, never in
// the work tree: a script a repository could track there would be run by git on every add,
// diff or status. The repository's local configuration names it by its absolute path.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "path_policy/project_file_services.h"
#include "path_policy/project_root.h"

namespace quillory::path_policy {

// Beneath the repository's (common) git folder.
inline constexpr std::string_view kGitDirFilterFolder = "quillory";
inline constexpr std::string_view kGitDirFilterScriptName = "filter-project-godot.sh";
// Where earlier versions put the script, inside the work tree.
inline constexpr std::string_view kWorkTreeFilterScriptName = ".quillory/git-filter-project-godot.sh";

// "project_godot_filter_write_failed:" + detail.
[[nodiscard]] common::ErrorText project_godot_filter_write_error(std::string_view detail);

// True when the additions record says the project had its own editor_plugins enabled list.
[[nodiscard]] bool project_godot_filter_keep_empty(const std::optional<nlohmann::json>& record);
// The filter script's text (POSIX sh, read on stdin, written on stdout).
[[nodiscard]] std::string project_godot_filter_script(bool keep_empty);
// The absolute path of the script for the repository of `project_path`; none without one.
[[nodiscard]] std::optional<std::string> project_godot_filter_script_path(std::string_view project_path,
                                                                         const GitBlockServices& services);
// "if [ -f '<path>' ]; then . '<path>'; else cat; fi", single quotes in the path escaped.
[[nodiscard]] std::string project_godot_clean_command(std::string_view script_path);

// Writes the script into the git folder (only when its bytes differ) and configures the
// repository; a configuration failure goes to standard error as
// "project_godot_filter_not_configured:" + detail. Errors: "project_godot_filter_no_repository",
// "project_godot_filter_dir_failed:" + detail, "project_godot_filter_write_failed:" + detail.
[[nodiscard]] common::Result<void> lay_down_project_godot_filter(const ProjectRoot& root,
                                                                 const GitBlockServices& services);
// Makes the repository's local configuration name the clean command and records the setting.
[[nodiscard]] common::Result<void> configure_project_godot_filter(const ProjectRoot& root,
                                                                  const GitBlockServices& services);

}  // namespace quillory::path_policy
