#pragma once
// Short forms of the statement patterns the queries repeat: prepare through the connection's
// cache, bind, step, and map SQLite's failure to the database failure text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "local_state/connection.h"

namespace quillory::local_state::detail {

template <class... Args>
SqlResult<CachedStatement> prepare_bound_raw(LocalStateConnection& connection, std::string_view sql,
                                             const Args&... args) {
  auto statement = connection.prepare_cached(sql);
  if (!statement) return statement;
  if (auto bound = (*statement)->bind_all(args...); !bound) return std::unexpected(bound.error());
  return statement;
}

template <class... Args>
common::Result<CachedStatement> prepare_bound(LocalStateConnection& connection, std::string_view sql,
                                              const Args&... args) {
  return db_result(prepare_bound_raw(connection, sql, args...));
}

// Runs a statement to its end and gives the number of rows it changed.
template <class... Args>
SqlResult<std::int64_t> execute_raw(LocalStateConnection& connection, std::string_view sql,
                                    const Args&... args) {
  auto statement = prepare_bound_raw(connection, sql, args...);
  if (!statement) return std::unexpected(statement.error());
  if (auto ran = (*statement)->run(); !ran) return std::unexpected(ran.error());
  return connection.database().changes();
}

template <class... Args>
common::Result<std::int64_t> execute(LocalStateConnection& connection, std::string_view sql,
                                     const Args&... args) {
  return db_result(execute_raw(connection, sql, args...));
}

// The first column of the first row as text; none when there is no row or it is NULL.
template <class... Args>
SqlResult<std::optional<std::string>> query_text_raw(LocalStateConnection& connection,
                                                     std::string_view sql, const Args&... args) {
  auto statement = prepare_bound_raw(connection, sql, args...);
  if (!statement) return std::unexpected(statement.error());
  auto row = (*statement)->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  return (*statement)->column_optional_text(0);
}

template <class... Args>
common::Result<std::optional<std::string>> query_text(LocalStateConnection& connection,
                                                      std::string_view sql, const Args&... args) {
  return db_result(query_text_raw(connection, sql, args...));
}

// The first column of the first row as a truth value (non-zero); false when there is no row.
template <class... Args>
SqlResult<bool> query_bool_raw(LocalStateConnection& connection, std::string_view sql,
                               const Args&... args) {
  auto statement = prepare_bound_raw(connection, sql, args...);
  if (!statement) return std::unexpected(statement.error());
  auto row = (*statement)->step();
  if (!row) return std::unexpected(row.error());
  return *row && (*statement)->column_int64(0) != 0;
}

template <class... Args>
common::Result<bool> query_bool(LocalStateConnection& connection, std::string_view sql,
                                const Args&... args) {
  return db_result(query_bool_raw(connection, sql, args...));
}

// Every row's first column as text (NULL as "").
template <class... Args>
common::Result<std::vector<std::string>> query_texts(LocalStateConnection& connection,
                                                     std::string_view sql, const Args&... args) {
  auto statement = prepare_bound(connection, sql, args...);
  if (!statement) return std::unexpected(std::move(statement.error()));
  std::vector<std::string> values;
  while (true) {
    auto row = (*statement)->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (!*row) return values;
    values.push_back((*statement)->column_text(0));
  }
}

}  // namespace quillory::local_state::detail
