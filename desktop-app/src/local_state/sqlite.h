#pragma once
// A thin owner of the SQLite C API: a database handle, prepared statements and transactions
// that roll back when dropped. Failures are values carrying SQLite's codes and message.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace quillory::local_state {

// One failure reported by SQLite: primary and extended result codes and its message.
struct SqliteError {
  int code = 0;
  int extended_code = 0;
  std::string message;

  [[nodiscard]] bool is_busy() const;                  // SQLITE_BUSY or SQLITE_LOCKED
  [[nodiscard]] bool is_constraint() const;            // any constraint violation
  [[nodiscard]] bool is_primary_key_conflict() const;  // SQLITE_CONSTRAINT_PRIMARYKEY
  [[nodiscard]] bool is_unique_conflict() const;       // SQLITE_CONSTRAINT_UNIQUE
};

template <class T>
using SqlResult = std::expected<T, SqliteError>;

// One positional parameter of a statement built by a caller.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

// Read-write, create, URI file names, no per-connection mutex: the connection is used by one
// thread at a time, so SQLite's own locking of the handle is not needed.
inline constexpr int kLocalStateOpenFlags = 0x8046;

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* handle) : handle_(handle) {}
  Statement(Statement&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds positional parameters ?1, ?2, ... in order. Texts are copied by SQLite.
  template <class... Args>
  SqlResult<void> bind_all(const Args&... args) {
    SqlResult<void> result;
    int index = 1;
    ((result = result ? bind(index++, args) : result), ...);
    return result;
  }
  SqlResult<void> bind(int index, std::string_view text);
  SqlResult<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  SqlResult<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  SqlResult<void> bind(int index, std::int64_t value);
  SqlResult<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  SqlResult<void> bind(int index, std::nullptr_t);
  SqlResult<void> bind(int index, const std::optional<std::string>& text);
  SqlResult<void> bind(int index, const std::optional<std::string_view>& text);
  SqlResult<void> bind(int index, const SqlValue& value);

  // true when a row is ready, false when the statement is done.
  SqlResult<bool> step();
  // Steps to the end, ignoring rows; gives nothing or the failure.
  SqlResult<void> run();
  // Ready for new bindings and a new run (the bound values are cleared).
  void reset();

  [[nodiscard]] bool is_null(int column) const;
  [[nodiscard]] std::string column_text(int column) const;  // NULL reads as ""
  [[nodiscard]] std::string_view column_text_view(int column) const;  // valid until the next step
  [[nodiscard]] std::optional<std::string> column_optional_text(int column) const;
  [[nodiscard]] std::int64_t column_int64(int column) const;
  [[nodiscard]] std::optional<std::int64_t> column_optional_int64(int column) const;

  [[nodiscard]] sqlite3_stmt* handle() const { return handle_; }

 private:
  SqlResult<void> check_bind(int rc);
  sqlite3_stmt* handle_ = nullptr;
};

class Database {
 public:
  Database() = default;
  Database(Database&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // Closes the handle; an open transaction is rolled back by SQLite.
  ~Database();

  // The path must hold no NUL byte (the caller checks); `flags` are SQLite open flags.
  static SqlResult<Database> open(const std::string& path, int flags = kLocalStateOpenFlags);

  // Runs one or more statements separated by ';'. Stops at the first failure, leaving any
  // transaction that the batch began open.
  SqlResult<void> execute_batch(const std::string& sql);
  SqlResult<Statement> prepare(std::string_view sql, bool persistent = false);
  SqlResult<void> set_busy_timeout(int milliseconds);
  // The integer of "PRAGMA user_version".
  SqlResult<std::int64_t> user_version();

  [[nodiscard]] std::int64_t changes() const;  // rows changed by the last finished statement
  // The file of the main database as SQLite resolved it; "" for an in-memory or temporary one.
  [[nodiscard]] std::string main_file_path() const;
  [[nodiscard]] bool in_transaction() const;
  [[nodiscard]] SqliteError last_error() const;
  [[nodiscard]] sqlite3* handle() const { return handle_; }
  [[nodiscard]] bool is_open() const { return handle_ != nullptr; }

 private:
  explicit Database(sqlite3* handle) : handle_(handle) {}
  sqlite3* handle_ = nullptr;
};

enum class TransactionMode { deferred, immediate };

// An open transaction; dropped without commit() it rolls back (a failed rollback is ignored:
// closing the connection rolls back as well).
class Transaction {
 public:
  static SqlResult<Transaction> begin(Database& database, TransactionMode mode);
  Transaction(Transaction&& other) noexcept : database_(std::exchange(other.database_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  SqlResult<void> commit();
  // Rolls back now (also what the destructor does).
  void rollback();

 private:
  explicit Transaction(Database* database) : database_(database) {}
  Database* database_ = nullptr;
};

}  // namespace quillory::local_state
