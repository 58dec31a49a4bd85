#include "local_state/turn_queries.h"

#include <algorithm>

#include "common/text.h"
#include "local_state/detail/query.h"
#include "local_state/turn_records.h"

// The condition of a running message turn (the partial indexes' condition).
#define QUILLORY_ACTIVE_TURN "state IN ('pending','cancelling') AND user_message_id IS NOT NULL"

namespace quillory::local_state {

namespace {

template <class Row, class Read, class... Args>
common::Result<std::vector<Row>> query_rows(LocalStateConnection& connection, std::string_view sql,
                                            Read read, const Args&... args) {
  auto statement = detail::prepare_bound(connection, sql, args...);
  if (!statement) return std::unexpected(std::move(statement.error()));
  std::vector<Row> rows;
  while (true) {
    auto row = (*statement)->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (!*row) return rows;
    rows.push_back(read(**statement));
  }
}

std::pair<std::string, std::string> two_texts(const Statement& s) {
  return {s.column_text(0), s.column_text(1)};
}

// Reads texts in order until `limit` distinct trimmed members were gathered.
template <class... Args>
common::Result<std::vector<std::string>> recent_members(LocalStateConnection& connection,
                                                        std::string_view sql, std::size_t limit,
                                                        bool tip, const Args&... args) {
  std::vector<std::string> found;
  if (limit == 0) return found;
  auto statement = detail::prepare_bound(connection, sql, args...);
  if (!statement) return std::unexpected(std::move(statement.error()));
  while (found.size() < limit) {
    auto row = (*statement)->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (!*row) break;
    const std::string_view stored = (*statement)->column_text_view(0);
    auto record = tip ? read_turn_tip(stored) : read_turn_note(stored);
    if (!record) continue;
    const std::string member(common::trim_unicode_white_space(
        (*record)[tip ? "headline" : "title"].get_ref<const std::string&>()));
    if (std::find(found.begin(), found.end(), member) == found.end()) found.push_back(member);
  }
  return found;
}

}  // namespace

common::Result<std::optional<std::string>> active_director_operation_of_chat(LocalStateConnection& connection,
                                                                           std::string_view chat_id) {
  return detail::query_text(connection,
                            "SELECT operation_id FROM director_operations WHERE chat_id=?1 AND " QUILLORY_ACTIVE_TURN
                            " LIMIT 1",
                            chat_id);
}

common::Result<std::vector<std::string>> chats_with_active_director_operations(LocalStateConnection& connection) {
  return detail::query_texts(connection,
                             "SELECT DISTINCT chat_id FROM director_operations WHERE " QUILLORY_ACTIVE_TURN);
}

common::Result<std::vector<std::string>> chats_with_active_build_turns(LocalStateConnection& connection) {
  return detail::query_texts(connection,
                             "SELECT DISTINCT chat_id FROM director_operations WHERE " QUILLORY_ACTIVE_TURN
                             " AND (turn_kind IS NULL OR turn_kind='build')");
}

common::Result<std::vector<std::pair<std::string, std::string>>> active_turn_chat_folders(
    LocalStateConnection& connection) {
  return query_rows<std::pair<std::string, std::string>>(
      connection,
      "SELECT DISTINCT o.chat_id, c.folder_path FROM director_operations o JOIN chats c ON c.id=o.chat_id "
      "WHERE o.state IN ('pending','cancelling') AND o.user_message_id IS NOT NULL",
      two_texts);
}

common::Result<std::vector<std::pair<std::string, std::string>>> list_active_director_turns(
    LocalStateConnection& connection) {
  return query_rows<std::pair<std::string, std::string>>(
      connection, "SELECT chat_id, operation_id FROM director_operations WHERE " QUILLORY_ACTIVE_TURN,
      two_texts);
}

common::Result<std::vector<ActiveTurnForClose>> list_active_turns_for_close(LocalStateConnection& connection) {
  return query_rows<ActiveTurnForClose>(
      connection,
      "SELECT c.title, o.operation_id, (o.turn_kind IS NULL OR o.turn_kind='build') "
      "FROM director_operations o JOIN chats c ON c.id=o.chat_id "
      "WHERE o.state IN ('pending','cancelling') AND o.user_message_id IS NOT NULL ORDER BY o.created_at",
      [](const Statement& s) {
        return ActiveTurnForClose{s.column_text(0), s.column_text(1), s.column_int64(2) != 0};
      });
}

common::Result<std::vector<ChatTurnFailure>> list_failed_last_turns(LocalStateConnection& connection) {
  return query_rows<ChatTurnFailure>(
      connection,
      "SELECT o.chat_id, o.operation_id, o.failure_code, COALESCE(m.content,''), COALESCE(o.settled_at,'') "
      "FROM director_operations o LEFT JOIN messages m ON m.id=o.user_message_id "
      "WHERE o.user_message_id IS NOT NULL AND o.failure_code IS NOT NULL "
      "AND o.operation_id=(SELECT l.operation_id FROM director_operations l "
      "WHERE l.chat_id=o.chat_id AND l.user_message_id IS NOT NULL "
      "ORDER BY l.created_at DESC, l.rowid DESC LIMIT 1)",
      [](const Statement& s) {
        return ChatTurnFailure{s.column_text(0), s.column_text(1), s.column_text(2), s.column_text(3),
                               s.column_text(4)};
      });
}

common::Result<std::optional<std::string>> last_turn_outcome(LocalStateConnection& connection,
                                                             std::string_view chat_id) {
  auto statement = detail::prepare_bound(
      connection,
      "SELECT state, failure_code FROM director_operations WHERE chat_id=?1 AND user_message_id IS NOT NULL "
      "ORDER BY created_at DESC, rowid DESC LIMIT 1",
      chat_id);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = (*statement)->step();
  if (!row) return std::unexpected(map_local_database_error(row.error()));
  if (!*row) return std::optional<std::string>();
  const std::string_view state = (*statement)->column_text_view(0);
  if (state == "cancelling" || state == "cancelled") return std::optional<std::string>("stopped");
  if (!(*statement)->is_null(1)) return std::optional<std::string>("failed");
  return std::optional<std::string>();
}

common::Result<std::optional<std::string>> find_operation_chat(LocalStateConnection& connection,
                                                               std::string_view chat_id) {
  return detail::query_text(
      connection,
      "SELECT chat_id FROM director_operations WHERE " QUILLORY_ACTIVE_TURN
      " AND (turn_kind IS NULL OR turn_kind='build') AND chat_id<>?1 "
      "AND project_filesystem_identity IS NOT NULL "
      "AND project_filesystem_identity=(SELECT folder_filesystem_identity FROM chats WHERE id=?1) LIMIT 1",
      chat_id);
}

common::Result<std::vector<std::string>> recent_tip_headlines(LocalStateConnection& connection,
                                                              std::size_t limit) {
  return recent_members(connection,
                        "SELECT o.tip FROM director_operations o JOIN messages m ON m.id=o.terminal_message_id "
                        "WHERE o.state='completed' AND o.tip IS NOT NULL "
                        "ORDER BY o.settled_at DESC, o.created_at DESC",
                        limit, true);
}

common::Result<bool> last_completed_turn_has_tip(LocalStateConnection& connection, std::string_view chat_id) {
  auto statement = detail::prepare_bound(
      connection,
      "SELECT tip FROM director_operations WHERE chat_id=?1 AND state='completed' "
      "ORDER BY settled_at DESC, created_at DESC LIMIT 1",
      chat_id);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = (*statement)->step();
  if (!row) return std::unexpected(map_local_database_error(row.error()));
  if (!*row || (*statement)->is_null(0)) return false;
  return read_turn_tip((*statement)->column_text_view(0)).has_value();
}

common::Result<std::vector<std::string>> recent_project_note_titles(LocalStateConnection& connection,
                                                                    std::string_view chat_id,
                                                                    std::size_t limit) {
  return recent_members(connection,
                        "SELECT o.note FROM director_operations o JOIN chats c ON c.id=o.chat_id "
                        "JOIN messages m ON m.id=o.terminal_message_id "
                        "WHERE o.state='completed' AND o.note IS NOT NULL "
                        "AND c.folder_filesystem_identity=(SELECT folder_filesystem_identity FROM chats WHERE id=?1) "
                        "ORDER BY o.settled_at DESC, o.created_at DESC",
                        limit, false, chat_id);
}

}  // namespace quillory::local_state
