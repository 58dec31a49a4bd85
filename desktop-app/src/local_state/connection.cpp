#include "local_state/connection.h"

#include <mutex>
#include <set>
#include <system_error>

#include "local_state/detail/files.h"
#include "local_state/schema.h"

namespace quillory::local_state {

common::ErrorText map_local_database_error(const SqliteError& error) {
  return common::ErrorText("local_database_failed", error.message);
}

// --- statement cache ---

CachedStatement::~CachedStatement() {
  if (cache_ == nullptr || statement_.handle() == nullptr) return;
  statement_.reset();
  cache_->put_back(std::move(sql_), std::move(statement_));
}

std::optional<Statement> StatementCache::take(std::string_view sql) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == sql) {
      Statement statement = std::move(it->second);
      entries_.erase(it);
      return statement;
    }
  }
  return std::nullopt;
}

void StatementCache::put_back(std::string sql, Statement statement) {
  // The same SQL lent twice at once comes back twice; the newer copy replaces the older.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == sql) {
      entries_.erase(it);
      break;
    }
  }
  entries_.emplace_front(std::move(sql), std::move(statement));
  while (entries_.size() > kStatementCacheCapacity) entries_.pop_back();
}

SqlResult<CachedStatement> LocalStateConnection::prepare_cached(std::string_view sql) {
  if (auto cached = cache_->take(sql)) {
    return CachedStatement(std::string(sql), std::move(*cached), cache_.get());
  }
  auto prepared = database_.prepare(sql, true);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return CachedStatement(std::string(sql), std::move(*prepared), cache_.get());
}

SqlResult<std::int64_t> execute_statement(LocalStateConnection& connection, std::string_view sql,
                                          const std::vector<SqlValue>& parameters) {
  auto statement = connection.prepare_cached(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  int index = 1;
  for (const SqlValue& parameter : parameters) {
    if (auto bound = (*statement)->bind(index++, parameter); !bound) return std::unexpected(bound.error());
  }
  if (auto ran = (*statement)->run(); !ran) return std::unexpected(ran.error());
  return connection.database().changes();
}

// --- open procedure ---

namespace {

std::mutex migrated_paths_lock;
std::set<std::string>& migrated_paths() {
  static std::set<std::string> paths;
  return paths;
}

bool is_migrated(const std::string& path) {
  std::lock_guard guard(migrated_paths_lock);
  return migrated_paths().contains(path);
}

void remember_migrated(const std::string& path) {
  std::lock_guard guard(migrated_paths_lock);
  migrated_paths().insert(path);
}

}  // namespace

common::Result<LocalStateConnection> open_local_state_db(const std::filesystem::path& path) {
  const std::string& key = path.native();
  if (key.find('\0') != std::string::npos) {
    return common::fail("local_database_open_failed", "path holds a NUL byte");
  }

  // 1. The parent folder chain, owner-only: it holds every chat and the asset-journal key.
  std::error_code absolute_error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, absolute_error).lexically_normal();
  if (absolute_error) {
    return common::fail("local_data_directory_failed", absolute_error.message());
  }
  const std::filesystem::path parent = absolute.parent_path();
  const std::string file_name = absolute.filename().native();
  if (!parent.empty() && !file_name.empty()) {
    auto folder = detail::ensure_folder_chain(parent);
    if (!folder) return common::fail("local_data_directory_failed", folder.error().text());
    // 2. The file itself is created owner-only before SQLite opens it.
    if (auto owner_only = detail::make_database_files_owner_only(folder->get(), file_name);
        !owner_only) {
      return common::fail("local_database_open_failed", owner_only.error().text());
    }
  }
  auto database = Database::open(key, kLocalStateOpenFlags);
  if (!database) return common::fail("local_database_open_failed", database.error().message);
  LocalStateConnection connection(std::move(*database));

  // The busy timeout comes first: the journal-mode pragma reads the file, and while another
  // connection's last close checkpoints the log that read answers "database is locked" at once
  // unless it may wait.
  if (auto timeout = connection.database().set_busy_timeout(kLocalStateBusyTimeoutMs); !timeout) {
    return std::unexpected(map_local_database_error(timeout.error()));
  }
  if (auto pragmas = connection.database().execute_batch("PRAGMA foreign_keys=ON;"); !pragmas) {
    return std::unexpected(map_local_database_error(pragmas.error()));
  }
  if (auto journal = connection.database().execute_batch("PRAGMA journal_mode=WAL;"); !journal) {
    return std::unexpected(map_local_database_error(journal.error()));
  }

  // 5 and 6. A path migrated before in this process only has its version checked.
  if (is_migrated(key)) {
    auto version = connection.database().user_version();
    if (!version) return std::unexpected(map_local_database_error(version.error()));
    if (*version == kLocalStateSchemaVersion) return connection;
  }

  // 7 and 8.
  if (auto migrated = migrate_local_state_schema(connection); !migrated) {
    return std::unexpected(std::move(migrated.error()));
  }
  remember_migrated(key);
  return connection;
}

}  // namespace quillory::local_state
