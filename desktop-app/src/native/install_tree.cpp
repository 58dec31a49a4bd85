#include "native/install_tree.h"

namespace quillory::native {

common::Result<bool> verify_install_tree(const std::filesystem::path&, const std::filesystem::path&) { return false; }

}  // namespace quillory::native
