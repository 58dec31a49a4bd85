#include "director/startup_recovery.h"

#include <iostream>

#include "common/json.h"
#include "local_state/connection.h"
#include "local_state/director_operations.h"
#include "path_policy/project_root.h"
#include "path_policy/rooted_read.h"

namespace quillory::director {

common::Result<void> reconcile_operation_process_journal(const std::filesystem::path& db_path,
                                                         const std::filesystem::path&,
                                                         const std::filesystem::path&) {
  auto connection = local_state::open_local_state_db(db_path);
  if (!connection) return std::unexpected(connection.error());
  auto cancelled = local_state::cancel_unsettled_director_operations(*connection);
  if (!cancelled) return std::unexpected(cancelled.error());
  return common::ok();
}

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
