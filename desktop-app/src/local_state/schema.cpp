#include "local_state/schema.h"

#include <functional>
#include <initializer_list>
#include <set>

namespace quillory::local_state {

namespace {

constexpr std::string_view kMessageAssetReferencesTable = R"sql(
CREATE TABLE message_asset_references (
  operation_id TEXT NOT NULL REFERENCES director_operations(operation_id) ON DELETE CASCADE,
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  reference_id TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  display_name TEXT NOT NULL,
  project_path TEXT NOT NULL,
  already_present INTEGER NOT NULL CHECK (already_present IN (0,1)),
  PRIMARY KEY (operation_id, ordinal),
  UNIQUE (message_id, ordinal),
  UNIQUE (operation_id, reference_id),
  CHECK (length(sha256) = 64 AND sha256 NOT GLOB '*[^0-9a-f]*'),
  CHECK (reference_id = 'asset_' || sha256),
  CHECK (length(display_name) > 0),
  CHECK (project_path LIKE 'res://%')
);
CREATE INDEX message_asset_references_message_idx ON message_asset_references(message_id, ordinal);
)sql";

constexpr std::string_view kActiveTurnIndex = R"sql(
CREATE UNIQUE INDEX director_operations_active_turn_idx ON director_operations(chat_id)
  WHERE state IN ('pending','cancelling') AND user_message_id IS NOT NULL;
)sql";

constexpr std::string_view kFirstOpenThreadsColumns = R"sql( (
  session_id TEXT PRIMARY KEY NOT NULL,
  thread TEXT NOT NULL,
  flushed INTEGER NOT NULL DEFAULT 0 CHECK (flushed IN (0,1))
);
)sql";

constexpr std::string_view kStageActiveProjectIndexTail = R"sql(
  stage_capability_operations_active_project_idx
  ON stage_capability_operations(project_filesystem_identity) WHERE state = 'recovery_pending';
)sql";

constexpr std::string_view kFullScriptHead = R"sql(BEGIN IMMEDIATE;
CREATE TABLE chats (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  folder_path TEXT NOT NULL,
  folder_filesystem_identity TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  app_server_thread_id TEXT,
  project_identity TEXT,
  model_key TEXT,
  reasoning_effort TEXT,
  permission_mode TEXT
);
CREATE TABLE messages (
  id TEXT PRIMARY KEY NOT NULL,
  chat_id TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('user','assistant','system')),
  content TEXT NOT NULL,
  created_at TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX messages_chat_created_idx ON messages(chat_id, created_at, id);
CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
CREATE TABLE asset_provenance_anchors (
  project_identity TEXT NOT NULL,
  project_filesystem_identity TEXT NOT NULL,
  acquisition_id TEXT NOT NULL,
  provenance_path TEXT NOT NULL,
  provenance_sha256 TEXT NOT NULL,
  manifest_sha256 TEXT NOT NULL,
  receipt_body_sha256 TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (project_identity, project_filesystem_identity, acquisition_id),
  UNIQUE (project_identity, project_filesystem_identity, provenance_path)
);
CREATE TABLE director_operations (
  operation_id TEXT PRIMARY KEY NOT NULL,
  chat_id TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  state TEXT NOT NULL CHECK (state IN ('pending','cancelling','cancelled','completed')),
  user_message_id TEXT,
  terminal_message_id TEXT,
  created_at TEXT NOT NULL,
  settled_at TEXT,
  project_filesystem_identity TEXT,
  ran_on TEXT,
  ran_effort TEXT,
  note TEXT,
  tip TEXT
);
)sql";

constexpr std::string_view kFullScriptProjectIndex = R"sql(
CREATE INDEX director_operations_project_turns_idx ON director_operations(project_filesystem_identity)
  WHERE state IN ('pending','cancelling') AND user_message_id IS NOT NULL;
CREATE TABLE message_attachments (
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('image','text')),
  display_name TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  byte_length INTEGER NOT NULL,
  PRIMARY KEY (message_id, ordinal)
);
)sql";

constexpr std::string_view kStageCapabilityTable = R"sql(
CREATE TABLE stage_capability_operations (
  operation_id TEXT PRIMARY KEY NOT NULL,
  request_hash TEXT NOT NULL,
  chat_id TEXT NOT NULL,
  project_identity TEXT NOT NULL,
  project_filesystem_identity TEXT NOT NULL,
  operation_kind TEXT NOT NULL CHECK (operation_kind IN ('create','update','remove')),
  binding_id TEXT,
  binding_revision INTEGER,
  state TEXT NOT NULL CHECK (state IN ('pending','journaled','committed','failed','cancelled','recovery_pending')),
  receipt_json TEXT,
  error_json TEXT,
  journal_path TEXT NOT NULL,
  created_at TEXT NOT NULL,
  settled_at TEXT
);
CREATE INDEX stage_capability_operations_recovery_idx
  ON stage_capability_operations(state, project_filesystem_identity);
)sql";

constexpr std::string_view kProjectTurnsIndexCurrent = R"sql(
CREATE INDEX IF NOT EXISTS director_operations_project_turns_idx
  ON director_operations(project_filesystem_identity)
  WHERE state IN ('pending','cancelling') AND user_message_id IS NOT NULL
    AND (turn_kind IS NULL OR turn_kind='build');
)sql";

constexpr std::string_view kEnsureCreations[] = {
    R"sql(CREATE TABLE IF NOT EXISTS chat_pins (
  chat_id TEXT PRIMARY KEY NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  pinned_at TEXT NOT NULL
);)sql",
    R"sql(CREATE TABLE IF NOT EXISTS chat_archives (
  chat_id TEXT PRIMARY KEY NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  archived_at TEXT NOT NULL
);)sql",
    R"sql(CREATE TABLE IF NOT EXISTS chat_turn_modes (
  chat_id TEXT PRIMARY KEY NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  mode TEXT NOT NULL CHECK (mode = 'ask')
);)sql",
    R"sql(CREATE TABLE IF NOT EXISTS product_row_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at_ms INTEGER NOT NULL,
  event_name TEXT NOT NULL,
  body TEXT NOT NULL,
  attempts INTEGER NOT NULL,
  next_attempt_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS product_row_outbox_due_idx ON product_row_outbox(next_attempt_at_ms);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS messages_role_chat_created_idx ON messages(role, chat_id, created_at);)sql",
};

std::string version_tail(std::int64_t version) {
  return "PRAGMA user_version = " + std::to_string(version) + ";\nCOMMIT;";
}

std::string full_script() {
  std::string sql(kFullScriptHead);
  sql += kActiveTurnIndex;
  sql += kFullScriptProjectIndex;
  sql += kMessageAssetReferencesTable;
  sql += kStageCapabilityTable;
  sql += "CREATE UNIQUE INDEX";
  sql += kStageActiveProjectIndexTail;
  sql += "CREATE TABLE first_open_threads";
  sql += kFirstOpenThreadsColumns;
  sql += version_tail(kLocalStateSchemaVersion);
  return sql;
}

common::Result<std::set<std::string>> column_names(LocalStateConnection& connection,
                                                   std::string_view table) {
  const std::string sql = "SELECT name FROM pragma_table_info('" + std::string(table) + "')";
  auto statement = connection.database().prepare(sql);
  if (!statement) return std::unexpected(map_local_database_error(statement.error()));
  std::set<std::string> names;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (!*row) break;
    names.insert(statement->column_text(0));
  }
  return names;
}

// Steps that add columns test each first, so a database that already has one still steps.
common::Result<std::string> add_missing_columns_step(LocalStateConnection& connection,
                                                     std::string_view table,
                                                     std::initializer_list<std::string_view> columns,
                                                     std::int64_t new_version) {
  auto present = column_names(connection, table);
  if (!present) return std::unexpected(std::move(present.error()));
  std::string sql = "BEGIN IMMEDIATE;\n";
  for (std::string_view column : columns) {
    if (present->contains(std::string(column))) continue;
    sql += "ALTER TABLE ";
    sql += table;
    sql += " ADD COLUMN ";
    sql += column;
    sql += " TEXT;\n";
  }
  sql += version_tail(new_version);
  return sql;
}

common::Result<std::string> step_script(LocalStateConnection& connection, std::int64_t from) {
  switch (from) {
    case 0:
      return full_script();
    case 10:
      return "BEGIN IMMEDIATE;\n" + std::string(kMessageAssetReferencesTable) + version_tail(11);
    case 11:
      return "BEGIN IMMEDIATE;\nDROP INDEX IF EXISTS director_operations_active_chat_idx;\n" +
             std::string(kActiveTurnIndex) +
             "DROP INDEX IF EXISTS stage_capability_operations_active_project_idx;\n" +
             version_tail(12);
    case 12:
      return R"sql(BEGIN IMMEDIATE;
ALTER TABLE director_operations ADD COLUMN project_filesystem_identity TEXT;
UPDATE director_operations SET project_filesystem_identity =
  (SELECT folder_filesystem_identity FROM chats WHERE chats.id = director_operations.chat_id);
CREATE UNIQUE INDEX director_operations_active_project_turn_idx
  ON director_operations(project_filesystem_identity)
  WHERE state IN ('pending','cancelling') AND user_message_id IS NOT NULL;
)sql" + version_tail(13);
    case 13:
      return "BEGIN IMMEDIATE;\nCREATE UNIQUE INDEX IF NOT EXISTS" +
             std::string(kStageActiveProjectIndexTail) + version_tail(14);
    case 14:
      return "BEGIN IMMEDIATE;\nCREATE TABLE IF NOT EXISTS first_open_threads" +
             std::string(kFirstOpenThreadsColumns) + version_tail(15);
    case 15:
      return add_missing_columns_step(connection, "chats", {"model_key", "reasoning_effort"}, 16);
    case 16:
      return add_missing_columns_step(connection, "chats", {"permission_mode"}, 17);
    case 17:
      return add_missing_columns_step(connection, "director_operations", {"ran_on", "ran_effort"}, 18);
    case 18:
      return add_missing_columns_step(connection, "director_operations", {"note"}, 19);
    default:
      return common::fail("local_database_failed", "no schema step from version " + std::to_string(from));
  }
}

// After COMMIT, or after a failure inside a transaction, a transaction still open is rolled back.
void end_open_transaction(LocalStateConnection& connection) {
  if (connection.database().in_transaction()) (void)connection.database().execute_batch("ROLLBACK");
}

common::Result<void> run_in_ensure_transaction(LocalStateConnection& connection,
                                               const std::function<common::Result<void>()>& body) {
  if (auto begun = connection.database().execute_batch("BEGIN IMMEDIATE"); !begun) {
    end_open_transaction(connection);
    return std::unexpected(map_local_database_error(begun.error()));
  }
  auto done = body();
  if (done) {
    if (auto committed = connection.database().execute_batch("COMMIT"); !committed) {
      done = std::unexpected(map_local_database_error(committed.error()));
    }
  }
  end_open_transaction(connection);
  return done;
}

common::Result<bool> project_index_rebuild_needed(LocalStateConnection& connection) {
  auto former = local_state_index_exists(connection, "director_operations_active_project_turn_idx");
  if (!former) return std::unexpected(std::move(former.error()));
  if (*former) return true;
  auto current = local_state_index_exists(connection, "director_operations_project_turns_idx");
  if (!current) return std::unexpected(std::move(current.error()));
  return !*current;
}

}  // namespace

common::Result<bool> director_operations_column_exists(LocalStateConnection& connection,
                                                       std::string_view column) {
  auto statement = connection.prepare_cached(
      "SELECT COUNT(*) FROM pragma_table_info('director_operations') WHERE name=?1");
  if (!statement) return std::unexpected(map_local_database_error(statement.error()));
  if (auto bound = (*statement)->bind_all(column); !bound) {
    return std::unexpected(map_local_database_error(bound.error()));
  }
  auto row = (*statement)->step();
  if (!row) return std::unexpected(map_local_database_error(row.error()));
  return *row && (*statement)->column_int64(0) > 0;
}

common::Result<bool> local_state_index_exists(LocalStateConnection& connection,
                                              std::string_view index) {
  auto statement =
      connection.prepare_cached("SELECT 1 FROM sqlite_master WHERE type='index' AND name=?1");
  if (!statement) return std::unexpected(map_local_database_error(statement.error()));
  if (auto bound = (*statement)->bind_all(index); !bound) {
    return std::unexpected(map_local_database_error(bound.error()));
  }
  auto row = (*statement)->step();
  if (!row) return std::unexpected(map_local_database_error(row.error()));
  return *row;
}

common::Result<void> run_local_state_schema_step(LocalStateConnection& connection,
                                                 std::int64_t from_version) {
  auto script = step_script(connection, from_version);
  if (!script) return std::unexpected(std::move(script.error()));
  // A failing batch leaves its transaction open on this connection; dropping the connection
  // rolls it back, so the stored version stays as it was.
  if (auto ran = connection.database().execute_batch(*script); !ran) {
    return std::unexpected(map_local_database_error(ran.error()));
  }
  return {};
}

common::Result<void> migrate_local_state_schema(LocalStateConnection& connection) {
  while (true) {
    auto version = connection.database().user_version();
    if (!version) return std::unexpected(map_local_database_error(version.error()));
    const std::int64_t v = *version;
    if (v == kLocalStateSchemaVersion) return ensure_local_state_tables(connection);
    if (v > kLocalStateSchemaVersion) {
      return common::fail("local_database_schema_too_new", std::to_string(v));
    }
    if (v != 0 && v < 10) return common::fail("local_database_schema_obsolete", std::to_string(v));
    if (auto stepped = run_local_state_schema_step(connection, v); !stepped) return stepped;
  }
}

common::Result<void> ensure_local_state_tables(LocalStateConnection& connection) {
  // 1. Columns, each added in its own write transaction after a second look inside it.
  for (std::string_view column : {"tip", "failure_code", "turn_kind"}) {
    auto exists = director_operations_column_exists(connection, column);
    if (!exists) return std::unexpected(std::move(exists.error()));
    if (*exists) continue;
    auto added = run_in_ensure_transaction(connection, [&]() -> common::Result<void> {
      auto still = director_operations_column_exists(connection, column);
      if (!still) return std::unexpected(std::move(still.error()));
      if (*still) return {};
      return db_result(connection.database().execute_batch(
          "ALTER TABLE director_operations ADD COLUMN " + std::string(column) + " TEXT;"));
    });
    if (!added) return added;
  }

  // 2. The index of active build turns per project folder, decided by name alone.
  auto rebuild = project_index_rebuild_needed(connection);
  if (!rebuild) return std::unexpected(std::move(rebuild.error()));
  if (*rebuild) {
    auto rebuilt = run_in_ensure_transaction(connection, [&]() -> common::Result<void> {
      auto still = project_index_rebuild_needed(connection);
      if (!still) return std::unexpected(std::move(still.error()));
      if (!*still) return {};
      return db_result(connection.database().execute_batch(
          "DROP INDEX IF EXISTS director_operations_active_project_turn_idx;\n"
          "DROP INDEX IF EXISTS director_operations_project_turns_idx;\n" +
          std::string(kProjectTurnsIndexCurrent)));
    });
    if (!rebuilt) return rebuilt;
  }

  // 3. Tables and indexes, each its own batch outside any transaction.
  for (std::string_view creation : kEnsureCreations) {
    if (auto created = connection.database().execute_batch(std::string(creation)); !created) {
      end_open_transaction(connection);
      return std::unexpected(map_local_database_error(created.error()));
    }
  }
  return {};
}

}  // namespace quillory::local_state
