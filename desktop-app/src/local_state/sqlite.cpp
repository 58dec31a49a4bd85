#include "local_state/sqlite.h"

#include <sqlite3.h>

namespace quillory::local_state {

namespace {

SqliteError error_of(sqlite3* db, int rc) {
  SqliteError error;
  error.code = rc & 0xff;
  error.extended_code = rc;
  if (db != nullptr && (sqlite3_extended_errcode(db) & 0xff) == error.code) {
    error.extended_code = sqlite3_extended_errcode(db);
    error.message = sqlite3_errmsg(db);
  } else {
    error.message = sqlite3_errstr(rc);
  }
  return error;
}

}  // namespace

bool SqliteError::is_busy() const { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }
bool SqliteError::is_constraint() const { return code == SQLITE_CONSTRAINT; }
bool SqliteError::is_primary_key_conflict() const {
  return extended_code == SQLITE_CONSTRAINT_PRIMARYKEY;
}
bool SqliteError::is_unique_conflict() const { return extended_code == SQLITE_CONSTRAINT_UNIQUE; }

// --- Statement ---

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(handle_); }

SqlResult<void> Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return {};
  return std::unexpected(error_of(sqlite3_db_handle(handle_), rc));
}

SqlResult<void> Statement::bind(int index, std::string_view text) {
  return check_bind(sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                        SQLITE_UTF8));
}

SqlResult<void> Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(handle_, index, value));
}

SqlResult<void> Statement::bind(int index, std::nullptr_t) {
  return check_bind(sqlite3_bind_null(handle_, index));
}

SqlResult<void> Statement::bind(int index, const std::optional<std::string>& text) {
  if (!text) return bind(index, nullptr);
  return bind(index, std::string_view(*text));
}

SqlResult<void> Statement::bind(int index, const std::optional<std::string_view>& text) {
  if (!text) return bind(index, nullptr);
  return bind(index, *text);
}

SqlResult<void> Statement::bind(int index, const SqlValue& value) {
  return std::visit([&](const auto& held) { return bind(index, held); }, value);
}

SqlResult<bool> Statement::step() {
  const int rc = sqlite3_step(handle_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  SqliteError error = error_of(sqlite3_db_handle(handle_), rc);
  sqlite3_reset(handle_);
  return std::unexpected(std::move(error));
}

SqlResult<void> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(handle_);
  sqlite3_clear_bindings(handle_);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(handle_, column) == SQLITE_NULL;
}

std::string_view Statement::column_text_view(int column) const {
  const auto* text = sqlite3_column_text(handle_, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite3_column_bytes(handle_, column))};
}

std::string Statement::column_text(int column) const { return std::string(column_text_view(column)); }

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

std::int64_t Statement::column_int64(int column) const {
  return sqlite3_column_int64(handle_, column);
}

std::optional<std::int64_t> Statement::column_optional_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_int64(column);
}

// --- Database ---

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Database::~Database() { sqlite3_close_v2(handle_); }

SqlResult<Database> Database::open(const std::string& path, int flags) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    SqliteError error = error_of(handle, rc);
    sqlite3_close_v2(handle);
    return std::unexpected(std::move(error));
  }
  // Extended codes let callers tell a primary-key conflict from other constraint failures.
  sqlite3_extended_result_codes(handle, 1);
  return Database(handle);
}

SqlResult<void> Database::execute_batch(const std::string& sql) {
  const int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return {};
  return std::unexpected(error_of(handle_, rc));
}

SqlResult<Statement> Database::prepare(std::string_view sql, bool persistent) {
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()),
                                    persistent ? SQLITE_PREPARE_PERSISTENT : 0, &statement,
                                    nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    return std::unexpected(error_of(handle_, rc));
  }
  return Statement(statement);
}

SqlResult<void> Database::set_busy_timeout(int milliseconds) {
  const int rc = sqlite3_busy_timeout(handle_, milliseconds);
  if (rc == SQLITE_OK) return {};
  return std::unexpected(error_of(handle_, rc));
}

SqlResult<std::int64_t> Database::user_version() {
  auto statement = prepare("PRAGMA user_version");
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return 0;
  return statement->column_int64(0);
}

std::int64_t Database::changes() const { return sqlite3_changes64(handle_); }

std::string Database::main_file_path() const {
  const char* path = sqlite3_db_filename(handle_, "main");
  return path == nullptr ? std::string() : std::string(path);
}

bool Database::in_transaction() const { return sqlite3_get_autocommit(handle_) == 0; }

SqliteError Database::last_error() const { return error_of(handle_, sqlite3_extended_errcode(handle_)); }

// --- Transaction ---

SqlResult<Transaction> Transaction::begin(Database& database, TransactionMode mode) {
  auto begun = database.execute_batch(mode == TransactionMode::immediate ? "BEGIN IMMEDIATE"
                                                                         : "BEGIN DEFERRED");
  if (!begun) return std::unexpected(std::move(begun.error()));
  return Transaction(&database);
}

Transaction::~Transaction() { rollback(); }

SqlResult<void> Transaction::commit() {
  if (database_ == nullptr) return {};
  auto committed = database_->execute_batch("COMMIT");
  if (!committed) {
    // A failed COMMIT may leave the transaction open; the destructor rolls it back.
    return committed;
  }
  database_ = nullptr;
  return {};
}

void Transaction::rollback() {
  if (database_ == nullptr) return;
  if (database_->in_transaction()) (void)database_->execute_batch("ROLLBACK");
  database_ = nullptr;
}

}  // namespace quillory::local_state
