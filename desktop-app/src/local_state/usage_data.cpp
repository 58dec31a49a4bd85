#include "local_state/usage_data.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/text.h"
#include "local_state/chat_bindings.h"
#include "local_state/detail/query.h"
#include "local_state/local_client.h"
#include "local_state/settings.h"

namespace quillory::local_state {

common::Result<void> write_usage_data_choice(LocalStateConnection& connection, bool on) {
  if (on) {
    if (auto removed = delete_setting(connection, setting_keys::usage_data_off); !removed) return removed;
  } else {
    if (auto stored = upsert_fixed_setting(connection, setting_keys::usage_data_off, SettingWord::off);
        !stored) {
      return stored;
    }
    if (auto emptied = detail::execute(connection, "DELETE FROM product_row_outbox"); !emptied) {
      return std::unexpected(std::move(emptied.error()));
    }
  }
  const std::string db_path = connection.database().main_file_path();
  if (db_path.empty() || !common::is_valid_utf8(db_path)) return {};
  // The switch itself has taken effect; a file that cannot follow is fixed at the next sync.
  if (auto synced = sync_local_client_file(connection, std::filesystem::path(db_path)); !synced) {
    const std::string line = "usage_data_local_client_sync_failed:" + synced.error().text() + "\n";
    std::fputs(line.c_str(), stderr);
  }
  return {};
}

common::Result<std::int64_t> mark_all_director_history_for_cleanup(LocalStateConnection& connection) {
  return clear_all_app_server_thread_ids(connection, HistoryCleanupMarker::all);
}

common::Result<std::int64_t> mark_director_history_unreadable(LocalStateConnection& connection) {
  return clear_all_app_server_thread_ids(connection, HistoryCleanupMarker::unreadable);
}

}  // namespace quillory::local_state
