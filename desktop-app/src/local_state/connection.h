#pragma once
// One connection to the state database for one piece of work, and the open procedure that
// prepares it (foreign keys, write-ahead journal, busy timeout) and migrates a path once per
// process.

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "local_state/sqlite.h"

namespace quillory::local_state {

inline constexpr std::string_view kLocalStateDbFileName = "local-state-v1.sqlite3";
inline constexpr std::int64_t kLocalStateSchemaVersion = 19;
inline constexpr int kLocalStateBusyTimeoutMs = 30'000;
inline constexpr std::size_t kStatementCacheCapacity = 16;

// "local_database_failed:" followed by SQLite's message.
[[nodiscard]] common::ErrorText map_local_database_error(const SqliteError& error);

// Wraps a SqlResult failure as the database failure text.
template <class T>
common::Result<T> db_result(SqlResult<T> result) {
  if (!result) return std::unexpected(map_local_database_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

class StatementCache;

// A statement lent by the connection's cache; it goes back (reset, bindings cleared) when
// the lease is dropped. Use it like a Statement.
class CachedStatement {
 public:
  CachedStatement(std::string sql, Statement statement, StatementCache* cache)
      : sql_(std::move(sql)), statement_(std::move(statement)), cache_(cache) {}
  CachedStatement(CachedStatement&& other) noexcept
      : sql_(std::move(other.sql_)),
        statement_(std::move(other.statement_)),
        cache_(std::exchange(other.cache_, nullptr)) {}
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement* operator->() { return &statement_; }
  Statement& operator*() { return statement_; }

 private:
  std::string sql_;
  Statement statement_;
  StatementCache* cache_ = nullptr;
};

// Least-recently-used statements of one connection, at most kStatementCacheCapacity.
class StatementCache {
 public:
  // Takes a prepared statement out of the cache, or nothing when the SQL is not cached.
  std::optional<Statement> take(std::string_view sql);
  // Puts a statement back as the most recently used; the least recently used one beyond the
  // capacity is finalised.
  void put_back(std::string sql, Statement statement);
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  std::list<std::pair<std::string, Statement>> entries_;  // most recent first
};

class LocalStateConnection {
 public:
  explicit LocalStateConnection(Database database)
      : database_(std::move(database)), cache_(std::make_unique<StatementCache>()) {}
  LocalStateConnection(LocalStateConnection&&) noexcept = default;
  LocalStateConnection& operator=(LocalStateConnection&&) noexcept = default;

  // Prepares through the statement cache; the lease returns the statement when dropped.
  SqlResult<CachedStatement> prepare_cached(std::string_view sql);
  // A transaction in the connection's mode: deferred.
  SqlResult<Transaction> begin_transaction() {
    return Transaction::begin(database_, TransactionMode::deferred);
  }
  // For read-then-write work: takes the write lock at once, so a concurrent writer waits under
  // the busy timeout instead of failing when this transaction upgrades.
  SqlResult<Transaction> begin_immediate_transaction() {
    return Transaction::begin(database_, TransactionMode::immediate);
  }

  Database& database() { return database_; }
  [[nodiscard]] std::size_t cached_statement_count() const { return cache_->size(); }

 private:
  Database database_;
  // Declared after the handle so that its statements are finalised before the handle closes.
  std::unique_ptr<StatementCache> cache_;
};

// Runs a caller's statement with positional parameters ?1, ?2, ... through the statement cache;
// gives the number of changed rows, or SQLite's error for the caller to map.
[[nodiscard]] SqlResult<std::int64_t> execute_statement(LocalStateConnection& connection,
                                                        std::string_view sql,
                                                        const std::vector<SqlValue>& parameters);

// Opens the state database at `path` for one piece of work: creates the parent folder chain
// (owner-only), opens the file (owner-only), turns on foreign keys and the write-ahead
// journal, sets the 30-second busy timeout and migrates the schema to version 19 on the first
// open of the path in the process (or when the version found is not 19).
[[nodiscard]] common::Result<LocalStateConnection> open_local_state_db(
    const std::filesystem::path& path);

}  // namespace quillory::local_state
