#include "local_state/chats.h"

#include <set>

#include "common/text.h"
#include "common/time_text.h"
#include "local_state/detail/query.h"
#include "local_state/ids.h"
#include "local_state/settings.h"

namespace quillory::local_state {

namespace {

const std::string kSelectChatById = "SELECT " + std::string(kChatColumns) + " FROM chats WHERE id=?1";
const std::string kSelectChats =
    "SELECT " + std::string(kChatColumns) + " FROM chats ORDER BY updated_at DESC, id DESC";

bool is_chat_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool is_deletable_chat_id(std::string_view id) {
  if (id.size() < 5 || id.size() > 128 || !id.starts_with("chat_")) return false;
  for (char c : id) {
    if (!is_chat_id_char(c)) return false;
  }
  return true;
}

}  // namespace

common::Result<path_policy::FilesystemIdentity> read_identity_column(const Statement& row, int column) {
  auto parsed = path_policy::parse_filesystem_identity(row.column_text_view(column));
  if (!parsed) {
    return common::fail("local_database_failed",
                        "Conversion error from type Text at index: " + std::to_string(column) + ", " +
                            parsed.error().text());
  }
  return parsed;
}

common::Result<ChatRow> read_chat_row(const Statement& row) {
  auto identity = read_identity_column(row, 3);
  if (!identity) return std::unexpected(std::move(identity.error()));
  ChatRow chat;
  chat.id = row.column_text(0);
  chat.title = row.column_text(1);
  chat.folder_path = row.column_text(2);
  chat.folder_filesystem_identity = *identity;
  chat.created_at = row.column_text(4);
  chat.updated_at = row.column_text(5);
  chat.app_server_thread_id = row.column_optional_text(6);
  chat.project_identity = row.column_optional_text(7);
  chat.model_key = row.column_optional_text(8);
  chat.reasoning_effort = row.column_optional_text(9);
  chat.permission_mode = row.column_optional_text(10);
  return chat;
}

common::Result<ChatRow> insert_chat_row(LocalStateConnection& connection, std::string_view title,
                                        std::string_view folder_path,
                                        const path_policy::FilesystemIdentity& folder_identity,
                                        std::optional<std::string_view> project_identity) {
  const std::string_view trimmed =
      common::cut_at_char_boundary(common::trim_unicode_white_space(title), kChatTitleMaxBytes);
  if (trimmed.empty()) return common::fail("chat_title_invalid");

  ChatRow chat;
  chat.id = new_chat_id();
  chat.title = std::string(trimmed);
  chat.folder_path = std::string(folder_path);
  chat.folder_filesystem_identity = folder_identity;
  chat.created_at = common::utc_now_text();
  chat.updated_at = chat.created_at;
  if (project_identity) chat.project_identity = std::string(*project_identity);

  auto mode = read_setting(connection, setting_keys::developer_permission_mode);
  if (!mode) return std::unexpected(std::move(mode.error()));
  if (*mode && (**mode == "ask" || **mode == "edits" || **mode == "plan")) {
    chat.permission_mode = **mode;
  }

  auto inserted = detail::execute(
      connection,
      "INSERT INTO chats (id,title,folder_path,folder_filesystem_identity,created_at,updated_at,"
      "app_server_thread_id,project_identity,model_key,reasoning_effort,permission_mode) "
      "VALUES (?1,?2,?3,?4,?5,?6,NULL,?7,NULL,NULL,?8)",
      chat.id, chat.title, chat.folder_path, path_policy::format_filesystem_identity(folder_identity),
      chat.created_at, chat.updated_at, chat.project_identity, chat.permission_mode);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return chat;
}

common::Result<ChatRow> rename_chat_row(LocalStateConnection& connection, std::string_view chat_id,
                                        std::string_view title) {
  const std::string_view trimmed = common::trim_unicode_white_space(title);
  if (trimmed.empty() || trimmed.size() > kChatTitleMaxBytes) return common::fail("chat_title_invalid");
  {
    auto transaction = db_result(connection.begin_transaction());
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto marked = upsert_fixed_setting(
        connection, std::string(setting_keys::chat_title_source_prefix) + std::string(chat_id),
        SettingWord::manual);
    if (!marked) return std::unexpected(std::move(marked.error()));
    auto renamed = detail::execute(connection, "UPDATE chats SET title=?1 WHERE id=?2", trimmed, chat_id);
    if (!renamed) return std::unexpected(std::move(renamed.error()));
    // Dropping the transaction also drops the title-source mark.
    if (*renamed == 0) return common::fail("chat_not_found");
    if (auto committed = db_result(transaction->commit()); !committed) {
      return std::unexpected(std::move(committed.error()));
    }
  }
  auto chat = get_chat(connection, chat_id);
  if (!chat) return std::unexpected(std::move(chat.error()));
  if (!*chat) return common::fail("chat_not_found");
  return std::move(**chat);
}

common::Result<std::int64_t> delete_chat_rows(LocalStateConnection& connection,
                                              const std::vector<std::string>& chat_ids) {
  if (chat_ids.empty() || chat_ids.size() > 500) return common::fail("chat_delete_count_invalid");
  std::set<std::string_view> seen;
  for (const std::string& id : chat_ids) {
    if (!is_deletable_chat_id(id)) return common::fail("chat_delete_id_invalid");
    if (!seen.insert(id).second) return common::fail("chat_delete_duplicate");
  }
  auto transaction = db_result(connection.begin_transaction());
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  std::int64_t total = 0;
  for (const std::string& id : chat_ids) {
    auto deleted = detail::execute(connection, "DELETE FROM chats WHERE id=?1", id);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    total += *deleted;
  }
  if (auto committed = db_result(transaction->commit()); !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  return total;
}

common::Result<std::optional<ChatRow>> get_chat(LocalStateConnection& connection,
                                                std::string_view chat_id) {
  auto statement = detail::prepare_bound(connection, kSelectChatById, chat_id);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = (*statement)->step();
  if (!row) return std::unexpected(map_local_database_error(row.error()));
  if (!*row) return std::optional<ChatRow>();
  auto chat = read_chat_row(**statement);
  if (!chat) return std::unexpected(std::move(chat.error()));
  return std::optional<ChatRow>(std::move(*chat));
}

common::Result<std::vector<ChatRow>> list_chats(LocalStateConnection& connection) {
  auto statement = detail::prepare_bound(connection, kSelectChats);
  if (!statement) return std::unexpected(std::move(statement.error()));
  std::vector<ChatRow> chats;
  while (true) {
    auto row = (*statement)->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (!*row) return chats;
    auto chat = read_chat_row(**statement);
    if (!chat) return std::unexpected(std::move(chat.error()));
    chats.push_back(std::move(*chat));
  }
}

common::Result<std::optional<std::string>> find_reusable_chat(
    LocalStateConnection& connection, std::string_view title, std::string_view folder_path,
    std::optional<std::string_view> project_identity) {
  return detail::query_text(
      connection,
      "SELECT id FROM chats WHERE title=?1 AND folder_path=?2 "
      "AND (project_identity IS NULL OR project_identity=?3) "
      "AND NOT EXISTS (SELECT 1 FROM chat_archives WHERE chat_archives.chat_id=chats.id) "
      "ORDER BY updated_at DESC, created_at DESC LIMIT 1",
      title, folder_path, project_identity);
}

SqlResult<bool> chat_exists(LocalStateConnection& connection, std::string_view chat_id) {
  return detail::query_bool_raw(connection, "SELECT EXISTS(SELECT 1 FROM chats WHERE id=?1)", chat_id);
}

common::Result<bool> asset_anchor_held_by_other_project(
    LocalStateConnection& connection, std::string_view project_identity,
    const path_policy::FilesystemIdentity& folder_identity) {
  return detail::query_bool(connection,
                            "SELECT EXISTS(SELECT 1 FROM asset_provenance_anchors "
                            "WHERE project_filesystem_identity=?1 AND project_identity<>?2)",
                            path_policy::format_filesystem_identity(folder_identity), project_identity);
}

}  // namespace quillory::local_state
