#include "director/history_cleanup.h"

#include <chrono>
#include <iostream>
#include <optional>

#include "director/history_gate.h"
#include "director/history_maintenance.h"
#include "director/history_reconcile.h"
#include "director/private_folders.h"
#include "local_state/connection.h"
#include "local_state/settings.h"
#include "platform/clock.h"

namespace quillory::director {

common::ClassifiedResult<void> clean_director_history(const std::filesystem::path& state_database,
                                                      const std::filesystem::path& support_folder) {
  const auto since_epoch = platform::clock().wall_now().time_since_epoch();
  if (since_epoch.count() < 0) return common::fail("local_director_history_time_invalid");
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();

  auto support = open_history_support_authority(support_folder.string());
  if (!support) return std::unexpected(std::move(support.error()));
  // Held until the pass returns, the reconcile included.
  auto lock = acquire_history_lifecycle_lock(*support);
  if (!lock) return std::unexpected(std::move(lock.error()));

  bool all_pending = false;
  std::vector<std::string> pending_chats;
  {
    auto connection = local_state::open_local_state_db(state_database);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto all = local_state::is_director_history_cleanup_pending(*connection);
    if (!all) return std::unexpected(std::move(all.error()));
    all_pending = *all;
    auto chats = local_state::list_chat_history_cleanup_markers(*connection);
    if (!chats) return std::unexpected(std::move(chats.error()));
    pending_chats = std::move(*chats);
  }

  auto opened_root = open_codex_history_root(*support);
  if (!opened_root) return std::unexpected(std::move(opened_root.error()));
  const path_policy::ProjectRoot* root = *opened_root ? &**opened_root : nullptr;
  if (root != nullptr) (void)remove_detached_history_folders(*root);

  if (all_pending) {
    if (root != nullptr) {
      if (auto detached = detach_history_entry(*root, history_sessions_folder_name); !detached) return detached;
      (void)remove_detached_history_folders(*root);
    }
    auto connection = local_state::open_local_state_db(state_database);
    if (!connection) return std::unexpected(std::move(connection.error()));
    if (auto cleared = local_state::clear_director_history_cleanup_markers(*connection); !cleared) return cleared;
  } else {
    for (const auto& chat_id : pending_chats) {
      // A marker value is only ever a checked chat id; anything else must not become a path.
      if (!history_chat_id_valid(chat_id)) return common::fail("local_director_history_pending_marker_invalid");
      if (root != nullptr) {
        const std::string session = std::string(history_sessions_folder_name) + "/" + chat_id;
        if (auto detached = detach_history_entry(*root, session); !detached) return detached;
        (void)remove_detached_history_folders(*root);
      }
      auto connection = local_state::open_local_state_db(state_database);
      if (!connection) return std::unexpected(std::move(connection.error()));
      if (auto cleared = local_state::clear_chat_history_cleanup_marker(*connection, chat_id); !cleared) {
        return cleared;
      }
    }
  }
  return reconcile_codex_sessions(state_database, root, now);
}

common::Result<void> clean_account_history_or_defer(const std::filesystem::path& state_database,
                                                    const std::filesystem::path& support_folder) {
  auto cleaned = clean_director_history(state_database, support_folder);
  if (cleaned) return common::ok();
  if (!can_defer_history_detach_failure(state_database, cleaned.error())) {
    return common::fail(std::move(cleaned.error().error));
  }
  // Another program keeps a session folder busy: its marker stays for the next pass.
  std::cerr << "account_session_history_cleanup_left_for_later:" << cleaned.error().text() << "\n";
  return common::ok();
}

}  // namespace quillory::director
