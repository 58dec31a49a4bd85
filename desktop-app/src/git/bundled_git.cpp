#include "git/bundled_git.h"

#include <system_error>

namespace quillory::git {

std::optional<std::filesystem::path> bundled_git_root(const std::filesystem::path& install_resources) {
  const std::filesystem::path root = install_resources / "runtime" / "git";
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) return std::nullopt;
  return root;
}

}  // namespace quillory::git
