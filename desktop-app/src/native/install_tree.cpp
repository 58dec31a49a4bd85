#include "native/install_tree.h"

#include <iostream>

namespace quillory::native {

common::Result<bool> verify_install_tree(const std::filesystem::path&, const std::filesystem::path&) {
  std::cerr << "verify_install_tree_not_built\n";
  return false;
}

}  // namespace quillory::native
