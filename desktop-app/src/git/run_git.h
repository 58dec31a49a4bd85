#pragma once
// Running git for the program: Debian's git found on PATH, started directly (never through a
// shell) in a given folder, with a time limit and its output collected.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quillory::git {

inline constexpr std::chrono::milliseconds kGitRunLimit{60000};

// Runs `git <arguments>` in `folder`; its standard output when it exits with 0. Errors:
// "git_not_started:" + system text, "git_timed_out:" + the first argument,
// "git_failed:" + exit status + ":" + the first line git wrote to its error stream.
[[nodiscard]] common::Result<std::string> run_git(std::string_view folder, const std::vector<std::string>& arguments,
                                                  std::chrono::milliseconds limit = kGitRunLimit);

// Refreshes git's index so a changed clean filter's view of "project.godot" is noticed.
// Error: "project_godot_index_not_refreshed:" + the run's error.
[[nodiscard]] common::Result<void> refresh_project_godot_index(std::string_view project_path);

}  // namespace quillory::git
