#pragma once
// The git that is installed with the program.

#include <filesystem>
#include <optional>

namespace quillory::git {

// The root folder of the installed git ("runtime/git" beneath the install resources folder),
// when it is there.
std::optional<std::filesystem::path> bundled_git_root(const std::filesystem::path& install_resources);

}  // namespace quillory::git
