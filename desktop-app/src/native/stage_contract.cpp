#include "native/stage_contract.h"

#include <iostream>
#include <mutex>

namespace quillory::native {

void restore_stage_contract(const std::filesystem::path&, const std::filesystem::path&, const path_policy::ProjectRoot&) {
  static std::once_flag reported;
  std::call_once(reported, [] { std::cerr << "restore_stage_contract_not_built\n"; });
}

}  // namespace quillory::native
