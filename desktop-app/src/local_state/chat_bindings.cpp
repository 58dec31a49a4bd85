#include "local_state/chat_bindings.h"

#include <string>

#include "common/text.h"
#include "common/time_text.h"
#include "local_state/detail/query.h"
#include "local_state/settings.h"

namespace quillory::local_state {

namespace {

bool is_usable_binding_text(std::string_view text, std::size_t max_bytes) {
  return text.size() <= max_bytes && !common::trim_unicode_white_space(text).empty();
}

common::Result<void> exactly_one_chat(const common::Result<std::int64_t>& changed) {
  if (!changed) return std::unexpected(changed.error());
  if (*changed != 1) return common::fail("chat_not_found");
  return {};
}

}  // namespace

common::Result<void> rebind_chat_folder(LocalStateConnection& connection, std::string_view chat_id,
                                        std::string_view folder_path,
                                        const path_policy::FilesystemIdentity& folder_identity,
                                        std::optional<std::string_view> project_identity) {
  return exactly_one_chat(
      detail::execute(connection,
                      "UPDATE chats SET folder_path=?1, folder_filesystem_identity=?2, project_identity=?3, "
                      "updated_at=?4 WHERE id=?5",
                      folder_path, path_policy::format_filesystem_identity(folder_identity), project_identity,
                      common::utc_now_text(), chat_id));
}

common::Result<std::int64_t> move_chats_folder_path(LocalStateConnection& connection,
                                                    std::string_view old_folder_path,
                                                    const path_policy::FilesystemIdentity& folder_identity,
                                                    std::string_view new_folder_path) {
  return detail::execute(
      connection, "UPDATE chats SET folder_path=?1 WHERE folder_path=?2 AND folder_filesystem_identity=?3",
      new_folder_path, old_folder_path, path_policy::format_filesystem_identity(folder_identity));
}

common::Result<void> bind_chat_project_identity(LocalStateConnection& connection, std::string_view chat_id,
                                                std::string_view project_identity) {
  if (!is_usable_binding_text(project_identity, kProjectIdentityMaxBytes)) {
    return common::fail("project_identity_invalid");
  }
  auto changed = detail::execute(connection,
                                 "UPDATE chats SET project_identity=?1 WHERE id=?2 "
                                 "AND (project_identity IS NULL OR project_identity=?1)",
                                 project_identity, chat_id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (*changed != 1) return common::fail("project_identity_conflict");
  return {};
}

common::Result<std::int64_t> adopt_folder_project_identity(LocalStateConnection& connection,
                                                           std::string_view chat_id,
                                                           std::string_view project_identity) {
  if (!is_usable_binding_text(project_identity, kProjectIdentityMaxBytes)) {
    return common::fail("project_identity_invalid");
  }
  return detail::execute(
      connection,
      "UPDATE chats SET project_identity=?1 WHERE project_identity IS NULL AND "
      "folder_filesystem_identity=(SELECT folder_filesystem_identity FROM chats WHERE id=?2)",
      project_identity, chat_id);
}

common::Result<std::int64_t> release_folder_project_identity(LocalStateConnection& connection,
                                                             std::string_view chat_id) {
  // The check and the update are one statement, so a turn that starts meanwhile is not missed.
  return detail::execute(
      connection,
      "UPDATE chats SET project_identity=NULL WHERE project_identity IS NOT NULL "
      "AND folder_filesystem_identity=(SELECT folder_filesystem_identity FROM chats WHERE id=?1) "
      "AND NOT EXISTS (SELECT 1 FROM director_operations o JOIN chats c ON c.id=o.chat_id "
      "WHERE o.state IN ('pending','cancelling') AND c.folder_filesystem_identity="
      "(SELECT folder_filesystem_identity FROM chats WHERE id=?1))",
      chat_id);
}

common::Result<void> set_chat_app_server_thread_id(LocalStateConnection& connection, std::string_view chat_id,
                                                   std::string_view thread_id) {
  if (!is_usable_binding_text(thread_id, kAppServerThreadIdMaxBytes)) {
    return common::fail("app_server_thread_id_invalid");
  }
  return exactly_one_chat(
      detail::execute(connection, "UPDATE chats SET app_server_thread_id=?1, updated_at=?2 WHERE id=?3",
                      thread_id, common::utc_now_text(), chat_id));
}

common::Result<void> clear_chat_app_server_thread_id(LocalStateConnection& connection,
                                                     std::string_view chat_id) {
  auto transaction = db_result(connection.begin_transaction());
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto marked = write_setting(
      connection, std::string(setting_keys::history_cleanup_chat_prefix) + std::string(chat_id), chat_id);
  if (!marked) return std::unexpected(map_local_database_error(marked.error()));
  // A missing chat drops the transaction, and the marker with it.
  auto cleared = exactly_one_chat(
      detail::execute(connection, "UPDATE chats SET app_server_thread_id=NULL WHERE id=?1", chat_id));
  if (!cleared) return cleared;
  return db_result(transaction->commit());
}

common::Result<std::int64_t> clear_all_app_server_thread_ids(LocalStateConnection& connection,
                                                             HistoryCleanupMarker marker) {
  auto transaction = db_result(connection.begin_transaction());
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto marked =
      marker == HistoryCleanupMarker::all
          ? upsert_fixed_setting(connection, setting_keys::history_cleanup_all, SettingWord::all)
          : insert_setting_if_absent(connection, setting_keys::history_cleanup_all, SettingWord::unreadable);
  if (!marked) return std::unexpected(std::move(marked.error()));
  auto cleared = detail::execute(
      connection, "UPDATE chats SET app_server_thread_id=NULL WHERE app_server_thread_id IS NOT NULL");
  if (!cleared) return cleared;
  if (auto committed = db_result(transaction->commit()); !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  return *cleared;
}

}  // namespace quillory::local_state
