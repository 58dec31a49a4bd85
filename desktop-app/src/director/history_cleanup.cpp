#include "director/history_cleanup.h"

#include <chrono>
#include <iostream>
#include <optional>

#include "director/history_gate.h"
#include "director/history_maintenance.h"
#include "director/private_folders.h"
#include "local_state/connection.h"
#include "local_state/settings.h"
#include "platform/clock.h"

namespace quillory::director {

namespace {

// Matching each chat's thread with its session folder is not built yet: the pass says so
// instead of claiming the two halves agree.
common::Result<void> reconcile_codex_sessions(const std::filesystem::path& state_database,
                                              const path_policy::ProjectRoot* history_root, std::int64_t now) {
  (void)state_database;
  (void)history_root;
  (void)now;
  std::cerr << "reconcile_codex_sessions_not_built\n";
  return common::ok();
}

}  // namespace

common::Result<void> clean_director_history(const std::filesystem::path& state_database,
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
  return clean_director_history(state_database, support_folder);
}

}  // namespace quillory::director
