#include "local_state/product_events.h"

#include "common/json.h"
#include "local_state/detail/query.h"
#include "local_state/settings.h"

namespace quillory::local_state {

common::Result<bool> insert_product_event_row(LocalStateConnection& connection, std::int64_t created_at_ms,
                                              std::string_view event_name, std::string_view body,
                                              std::uint32_t attempts, std::int64_t next_attempt_at_ms) {
  auto usage_on = is_usage_data_on(connection);
  if (!usage_on) return std::unexpected(std::move(usage_on.error()));
  if (!*usage_on) return false;
  auto inserted = detail::execute(
      connection,
      "INSERT INTO product_row_outbox(created_at_ms,event_name,body,attempts,next_attempt_at_ms) "
      "VALUES(?1,?2,?3,?4,?5)",
      created_at_ms, event_name, body, static_cast<std::int64_t>(attempts), next_attempt_at_ms);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  // Failure events are what the service most needs to see, so they are the last to go.
  auto trimmed =
      detail::execute(connection,
                      "DELETE FROM product_row_outbox WHERE id IN (SELECT id FROM product_row_outbox "
                      "ORDER BY (event_name LIKE '%\\_failed' ESCAPE '\\'), id "
                      "LIMIT max(0, (SELECT COUNT(*) FROM product_row_outbox) - ?1))",
                      kProductEventOutboxMaxRows);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  return true;
}

common::Result<std::vector<ProductEventRow>> list_due_product_event_rows(LocalStateConnection& connection,
                                                                         std::int64_t now_ms,
                                                                         std::int64_t limit) {
  auto statement =
      detail::prepare_bound(connection,
                            "SELECT id, created_at_ms, event_name, body, attempts FROM product_row_outbox "
                            "WHERE next_attempt_at_ms <= ?1 ORDER BY id ASC LIMIT ?2",
                            now_ms, limit);
  if (!statement) return std::unexpected(std::move(statement.error()));
  std::vector<ProductEventRow> rows;
  while (true) {
    auto row = (*statement)->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (!*row) return rows;
    const std::int64_t attempts = (*statement)->column_int64(4);
    if (attempts < 0 || attempts > static_cast<std::int64_t>(UINT32_MAX)) {
      return common::fail("local_database_failed",
                          "Integer " + std::to_string(attempts) + " is out of range at index 4");
    }
    rows.push_back({(*statement)->column_int64(0), (*statement)->column_int64(1),
                    (*statement)->column_text(2), (*statement)->column_text(3),
                    static_cast<std::uint32_t>(attempts)});
  }
}

common::Result<void> reschedule_product_event_row(LocalStateConnection& connection, std::int64_t id,
                                                  std::uint32_t attempts, std::int64_t next_attempt_at_ms) {
  auto updated = detail::execute(
      connection, "UPDATE product_row_outbox SET attempts=?2, next_attempt_at_ms=?3 WHERE id=?1", id,
      static_cast<std::int64_t>(attempts), next_attempt_at_ms);
  if (!updated) return std::unexpected(std::move(updated.error()));
  return {};
}

common::Result<std::optional<std::int64_t>> earliest_product_event_due_time(
    LocalStateConnection& connection) {
  auto statement =
      detail::prepare_bound(connection, "SELECT MIN(next_attempt_at_ms) FROM product_row_outbox");
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = (*statement)->step();
  if (!row) return std::unexpected(map_local_database_error(row.error()));
  if (!*row) return std::optional<std::int64_t>();
  return (*statement)->column_optional_int64(0);
}

common::Result<void> store_first_open_thread(LocalStateConnection& connection, std::string_view session_id,
                                             const nlohmann::json& thread) {
  auto stored = detail::execute(connection,
                                "INSERT INTO first_open_threads(session_id,thread,flushed) VALUES(?1,?2,0) "
                                "ON CONFLICT(session_id) DO UPDATE SET thread=excluded.thread, flushed=0",
                                session_id, common::write_json_sorted_compact(thread));
  if (!stored) return std::unexpected(std::move(stored.error()));
  return {};
}

common::Result<std::optional<FirstOpenThread>> load_first_open_thread(LocalStateConnection& connection,
                                                                      std::string_view session_id) {
  auto statement = detail::prepare_bound(
      connection, "SELECT thread, flushed FROM first_open_threads WHERE session_id=?1", session_id);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = (*statement)->step();
  if (!row) return std::unexpected(map_local_database_error(row.error()));
  if (!*row) return std::optional<FirstOpenThread>();
  auto thread = common::parse_json_strict((*statement)->column_text_view(0));
  if (!thread) return common::fail("first_open_thread_invalid");
  return std::optional<FirstOpenThread>(
      FirstOpenThread{std::move(*thread), (*statement)->column_int64(1) != 0});
}

}  // namespace quillory::local_state
