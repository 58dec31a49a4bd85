#include "director/startup_recovery.h"

#include <iostream>

#include "common/json.h"
#include "path_policy/project_root.h"
#include "path_policy/rooted_read.h"

namespace quillory::director {

common::Result<void> recover_director_history(const std::filesystem::path&, const std::filesystem::path& support_folder) {
  constexpr std::string_view kCode = "local_director_history_startup_recovery_failed";
  auto root = path_policy::open_project_root(support_folder.string());
  if (!root) return common::fail(kCode, root.error().text());
  auto bytes = path_policy::project_rooted_read_optional(*root, kStartupRecoveryFileName, 1024 * 1024);
  if (!bytes) return common::fail(kCode, bytes.error().text());
  if (!*bytes) return common::ok();
  // The history recovery itself is not built: the record is left untouched for the build that
  // can act on it, and the start says so instead of passing it as recovered.
  std::cerr << "recover_director_history_not_built\n";
  return common::ok();
}

}  // namespace quillory::director
