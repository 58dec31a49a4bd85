#include "director/history_cleanup.h"

#include <iostream>

#include "local_state/connection.h"
#include "local_state/settings.h"

namespace quillory::director {

namespace {
constexpr std::string_view kCleanupMarkerPrefix = "director-history-cleanup-pending-v1:";
}

common::Result<void> clean_director_history(const std::filesystem::path& state_database,
                                            const std::filesystem::path& support_folder) {
  (void)support_folder;
  auto connection = local_state::open_local_state_db(state_database);
  if (!connection) return std::unexpected(std::move(connection.error()));
  auto marked = local_state::list_settings_with_prefix(*connection, kCleanupMarkerPrefix);
  if (!marked) return std::unexpected(std::move(marked.error()));
  if (marked->empty()) return {};
  std::cerr << "clean_director_history_not_built\n";
  return common::fail("clean_director_history_not_built");
}

common::Result<void> clean_account_history_or_defer(const std::filesystem::path& state_database,
                                                    const std::filesystem::path& support_folder) {
  return clean_director_history(state_database, support_folder);
}

}  // namespace quillory::director
