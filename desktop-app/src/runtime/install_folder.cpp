#include "runtime/install_folder.h"

#include "platform/process.h"

namespace quillory::runtime {

common::Result<std::filesystem::path> install_root_for_executable(const std::filesystem::path& executable_path) {
  const std::filesystem::path folder = executable_path.parent_path();
  // "/" is its own parent: an executable in the root folder has no install prefix.
  if (folder.empty() || folder == folder.root_path()) return common::fail("install_prefix_unavailable");
  const std::filesystem::path prefix = folder.parent_path();
  if (prefix.empty()) return common::fail("install_prefix_unavailable");
  return prefix / "lib" / "Quillory" / "davu662";
}

common::Result<std::filesystem::path> app_install_folder() {
  auto executable = platform::current_executable_path();
  if (!executable) return common::fail("current_exe_unavailable", executable.error().text());
  return install_root_for_executable(*executable);
}

}  // namespace quillory::runtime
