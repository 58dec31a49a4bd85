#include "local_state/chat_marks.h"

#include "common/path_text.h"
#include "common/time_text.h"
#include "local_state/detail/query.h"

namespace quillory::local_state {

namespace {

common::Result<void> ran(const common::Result<std::int64_t>& changed) {
  if (!changed) return std::unexpected(changed.error());
  return {};
}

common::Result<std::map<std::string, std::string>> read_mark_map(LocalStateConnection& connection,
                                                                 std::string_view sql) {
  auto statement = detail::prepare_bound(connection, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  std::map<std::string, std::string> marks;
  while (true) {
    auto row = (*statement)->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (!*row) return marks;
    marks.emplace((*statement)->column_text(0), (*statement)->column_text(1));
  }
}

}  // namespace

common::Result<void> write_chat_pin(LocalStateConnection& connection, std::string_view chat_id, bool pinned) {
  if (!pinned) return ran(detail::execute(connection, "DELETE FROM chat_pins WHERE chat_id=?1", chat_id));
  return ran(detail::execute(
      connection, "INSERT OR IGNORE INTO chat_pins (chat_id, pinned_at) SELECT id, ?2 FROM chats WHERE id=?1",
      chat_id, common::utc_now_text()));
}

common::Result<std::map<std::string, std::string>> list_chat_pins(LocalStateConnection& connection) {
  return read_mark_map(connection,
                       "SELECT p.chat_id, p.pinned_at FROM chat_pins p JOIN chats c ON c.id = p.chat_id");
}

common::Result<void> write_chat_archive(LocalStateConnection& connection, std::string_view chat_id,
                                        bool archived) {
  if (!archived) {
    return ran(detail::execute(connection, "DELETE FROM chat_archives WHERE chat_id=?1", chat_id));
  }
  return ran(detail::execute(
      connection,
      "INSERT OR IGNORE INTO chat_archives (chat_id, archived_at) SELECT id, ?2 FROM chats WHERE id=?1",
      chat_id, common::utc_now_text()));
}

common::Result<std::map<std::string, std::string>> list_chat_archives(LocalStateConnection& connection) {
  return read_mark_map(
      connection, "SELECT a.chat_id, a.archived_at FROM chat_archives a JOIN chats c ON c.id = a.chat_id");
}

common::Result<void> write_chat_turn_mode(LocalStateConnection& connection, std::string_view chat_id,
                                          bool ask) {
  if (!ask) return ran(detail::execute(connection, "DELETE FROM chat_turn_modes WHERE chat_id=?1", chat_id));
  return ran(detail::execute(
      connection,
      "INSERT OR IGNORE INTO chat_turn_modes (chat_id, mode) SELECT id, 'ask' FROM chats WHERE id=?1",
      chat_id));
}

common::Result<std::vector<std::string>> list_ask_mode_chats(LocalStateConnection& connection) {
  return detail::query_texts(connection, "SELECT chat_id FROM chat_turn_modes WHERE mode='ask'");
}

common::Result<std::int64_t> archive_same_title_chats(LocalStateConnection& connection,
                                                      std::string_view title, std::string_view folder_path,
                                                      std::optional<std::string_view> project_identity,
                                                      std::string_view keep_chat_id) {
  // Selection and insert are one statement: a chat changing meanwhile is archived once or not.
  return detail::execute(
      connection,
      "INSERT OR IGNORE INTO chat_archives (chat_id, archived_at) SELECT c.id, ?5 FROM chats c "
      "WHERE c.title=?1 AND c.folder_path=?2 "
      "AND (c.project_identity IS NULL OR c.project_identity=?3) AND c.id<>?4 "
      "AND NOT EXISTS (SELECT 1 FROM chat_archives a WHERE a.chat_id=c.id) "
      "AND NOT EXISTS (SELECT 1 FROM director_operations o WHERE o.chat_id=c.id "
      "AND o.state IN ('pending','cancelling'))",
      title, folder_path, project_identity, keep_chat_id, common::utc_now_text());
}

common::Result<std::optional<ChatRow>> list_chats_with_archives(LocalStateConnection& connection,
                                                                std::string_view folder_path) {
  const std::string key = common::folder_path_key(folder_path);
  auto archives = list_chat_archives(connection);
  if (!archives) return std::unexpected(std::move(archives.error()));
  auto chats = list_chats(connection);
  if (!chats) return std::unexpected(std::move(chats.error()));
  std::optional<ChatRow> archived_match;
  for (ChatRow& chat : *chats) {
    if (common::folder_path_key(chat.folder_path) != key) continue;
    if (!archives->contains(chat.id)) return std::optional<ChatRow>(std::move(chat));
    if (!archived_match) archived_match = std::move(chat);
  }
  return archived_match;
}

}  // namespace quillory::local_state
