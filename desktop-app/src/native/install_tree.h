#pragma once
// The installed tree checked when the program starts.

#include <filesystem>

#include "common/result.h"

namespace quillory::native {

// Checks the installed tree beneath `install_resources`: an error text refuses the install;
// otherwise whether a hash pass over the tree is wanted. The tree is proved against the
// program's inventory of its installed files. This build has no such check yet: each call
// writes "verify_install_tree_not_built", refuses nothing and asks for no hash pass.
[[nodiscard]] common::Result<bool> verify_install_tree(const std::filesystem::path& db_path,
                                                       const std::filesystem::path& install_resources);

}  // namespace quillory::native
