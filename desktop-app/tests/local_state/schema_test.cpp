// Opening, migrating and retiring the state database on real files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "local_state/messages.h"
#include "local_state/schema.h"
#include "local_state/settings.h"
#include "local_state/startup.h"
#include "local_state_fixture.h"
#include "platform/fault_seam.h"
#include "support/file_text.h"

namespace quillory::local_state::testing {
namespace {

// The version 10 database as the release of that time made it; later versions are reached from
// it with the program's own steps.
constexpr const char* kVersion10Script = R"sql(
CREATE TABLE chats (
  id TEXT PRIMARY KEY NOT NULL, title TEXT NOT NULL, folder_path TEXT NOT NULL,
  folder_filesystem_identity TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  app_server_thread_id TEXT, project_identity TEXT);
CREATE TABLE messages (
  id TEXT PRIMARY KEY NOT NULL, chat_id TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('user','assistant','system')), content TEXT NOT NULL,
  created_at TEXT NOT NULL, revision INTEGER NOT NULL DEFAULT 0);
CREATE INDEX messages_chat_created_idx ON messages(chat_id, created_at, id);
CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
CREATE TABLE asset_provenance_anchors (
  project_identity TEXT NOT NULL, project_filesystem_identity TEXT NOT NULL, acquisition_id TEXT NOT NULL,
  provenance_path TEXT NOT NULL, provenance_sha256 TEXT NOT NULL, manifest_sha256 TEXT NOT NULL,
  receipt_body_sha256 TEXT NOT NULL, created_at TEXT NOT NULL,
  PRIMARY KEY (project_identity, project_filesystem_identity, acquisition_id),
  UNIQUE (project_identity, project_filesystem_identity, provenance_path));
CREATE TABLE director_operations (
  operation_id TEXT PRIMARY KEY NOT NULL, chat_id TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  state TEXT NOT NULL CHECK (state IN ('pending','cancelling','cancelled','completed')),
  user_message_id TEXT, terminal_message_id TEXT, created_at TEXT NOT NULL, settled_at TEXT);
CREATE UNIQUE INDEX director_operations_active_chat_idx ON director_operations(chat_id)
  WHERE state IN ('pending','cancelling');
CREATE TABLE message_attachments (
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE, ordinal INTEGER NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('image','text')), display_name TEXT NOT NULL, sha256 TEXT NOT NULL,
  byte_length INTEGER NOT NULL, PRIMARY KEY (message_id, ordinal));
CREATE TABLE stage_capability_operations (
  operation_id TEXT PRIMARY KEY NOT NULL, request_hash TEXT NOT NULL, chat_id TEXT NOT NULL,
  project_identity TEXT NOT NULL, project_filesystem_identity TEXT NOT NULL,
  operation_kind TEXT NOT NULL CHECK (operation_kind IN ('create','update','remove')),
  binding_id TEXT, binding_revision INTEGER,
  state TEXT NOT NULL CHECK (state IN ('pending','journaled','committed','failed','cancelled','recovery_pending')),
  receipt_json TEXT, error_json TEXT, journal_path TEXT NOT NULL, created_at TEXT NOT NULL, settled_at TEXT);
CREATE INDEX stage_capability_operations_recovery_idx ON stage_capability_operations(state, project_filesystem_identity);
CREATE UNIQUE INDEX stage_capability_operations_active_project_idx
  ON stage_capability_operations(project_filesystem_identity) WHERE state = 'recovery_pending';
PRAGMA user_version = 10;
)sql";

constexpr const char* kChatIdentity = "unix-v1:0000000000000042:0000000000000007";

struct SchemaShape {
  std::set<std::string> tables;
  std::set<std::string> indexes;
  std::map<std::string, std::set<std::string>> columns;
  int triggers_and_views = 0;
  friend bool operator==(const SchemaShape&, const SchemaShape&) = default;
};

Database raw_open(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  auto database = Database::open(path.native());
  if (!database) {
    ADD_FAILURE() << database.error().message;
    std::abort();
  }
  return std::move(*database);
}

void raw_exec(Database& database, const std::string& sql) {
  auto ran = database.execute_batch(sql);
  ASSERT_TRUE(ran.has_value()) << ran.error().message << "\n" << sql;
}

std::int64_t raw_int(Database& database, const std::string& sql) {
  auto statement = database.prepare(sql);
  EXPECT_TRUE(statement.has_value());
  auto row = statement->step();
  EXPECT_TRUE(row.has_value() && *row) << sql;
  return statement->column_int64(0);
}

std::string raw_text(Database& database, const std::string& sql) {
  auto statement = database.prepare(sql);
  EXPECT_TRUE(statement.has_value());
  auto row = statement->step();
  EXPECT_TRUE(row.has_value() && *row) << sql;
  return statement->column_text(0);
}

SchemaShape shape_of(Database& database) {
  SchemaShape shape;
  auto statement = database.prepare("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
  while (*statement->step()) {
    const std::string type = statement->column_text(0);
    const std::string name = statement->column_text(1);
    if (type == "table") shape.tables.insert(name);
    else if (type == "index") shape.indexes.insert(name);
    else ++shape.triggers_and_views;
  }
  for (const std::string& table : shape.tables) {
    auto columns = database.prepare("SELECT name FROM pragma_table_info('" + table + "')");
    while (*columns->step()) shape.columns[table].insert(columns->column_text(0));
  }
  return shape;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class SchemaTest : public LocalStateTest {};

TEST_F(SchemaTest, NewFileIsCreatedAtVersion19WithEveryTableAndIndex) {
  {
    auto connection = open();
    EXPECT_EQ(*connection.database().user_version(), 19);
    EXPECT_EQ(raw_int(connection.database(), "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(raw_text(connection.database(), "PRAGMA journal_mode"), "wal");
    const SchemaShape shape = shape_of(connection.database());
    EXPECT_EQ(shape.tables,
              (std::set<std::string>{"asset_provenance_anchors", "chat_archives", "chat_pins",
                                     "chat_turn_modes", "chats", "director_operations", "first_open_threads",
                                     "message_asset_references", "message_attachments", "messages",
                                     "product_row_outbox", "settings", "stage_capability_operations"}));
    EXPECT_EQ(shape.indexes,
              (std::set<std::string>{
                  "director_operations_active_turn_idx", "director_operations_project_turns_idx",
                  "message_asset_references_message_idx", "messages_chat_created_idx",
                  "messages_role_chat_created_idx", "product_row_outbox_due_idx",
                  "stage_capability_operations_active_project_idx", "stage_capability_operations_recovery_idx"}));
    EXPECT_EQ(shape.triggers_and_views, 0);
    EXPECT_EQ(shape.columns.at("director_operations"),
              (std::set<std::string>{"operation_id", "chat_id", "state", "user_message_id",
                                     "terminal_message_id", "created_at", "settled_at",
                                     "project_filesystem_identity", "ran_on", "ran_effort", "note", "tip",
                                     "failure_code", "turn_kind"}));
    EXPECT_EQ(shape.columns.at("chats").size(), 11u);
    // The script's form of the project index stays: the ensure step decides by name alone.
    EXPECT_THAT(raw_text(connection.database(),
                         "SELECT sql FROM sqlite_master WHERE name='director_operations_project_turns_idx'"),
                ::testing::Not(::testing::HasSubstr("turn_kind")));
  }
  // Owner-only: the folder made for it and every file of the database.
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(db_path_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const fs::path file = db_path_.native() + suffix;
    if (!fs::exists(file)) continue;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << file;
  }
}

TEST_F(SchemaTest, LooseModesOfAnExistingDatabaseAreTightened) {
  { auto connection = open(); }
  namespace fs = std::filesystem;
  fs::permissions(db_path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
  auto connection = open();
  EXPECT_EQ(fs::status(db_path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  for (const char* suffix : {"-wal", "-shm"}) {
    EXPECT_EQ(fs::status(db_path_.native() + suffix).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(SchemaTest, EveryOlderSupportedVersionMigratesTo19KeepingItsRows) {
  SchemaShape fresh;
  {
    auto connection = open();
    fresh = shape_of(connection.database());
  }
  for (std::int64_t version = 10; version <= 18; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    const std::filesystem::path path = folder_ / ("v" + std::to_string(version)) / "local-state-v1.sqlite3";
    {
      LocalStateConnection old(raw_open(path));
      raw_exec(old.database(), kVersion10Script);
      for (std::int64_t step = 10; step < version; ++step) {
        auto stepped = run_local_state_schema_step(old, step);
        ASSERT_TRUE(stepped.has_value()) << stepped.error().text();
      }
      ASSERT_EQ(*old.database().user_version(), version);
      raw_exec(old.database(),
               std::string("INSERT INTO chats (id,title,folder_path,folder_filesystem_identity,created_at,updated_at) "
                           "VALUES ('chat_a','Old chat','/games/a','") + kChatIdentity + "','t0','t1');"
               "INSERT INTO messages (id,chat_id,role,content,created_at) VALUES ('msg_a','chat_a','user','hi','t0');"
               "INSERT INTO director_operations (operation_id,chat_id,state,user_message_id,created_at) "
               "VALUES ('op_a','chat_a','completed','msg_a','t0');"
               "INSERT INTO settings (key,value) VALUES ('close_during_turn','keep');");
    }
    auto connection = open_local_state_db(path);
    ASSERT_TRUE(connection.has_value()) << connection.error().text();
    EXPECT_EQ(*connection->database().user_version(), 19);
    const SchemaShape migrated = shape_of(connection->database());
    EXPECT_EQ(migrated.tables, fresh.tables);
    EXPECT_EQ(migrated.indexes, fresh.indexes);
    EXPECT_EQ(migrated.columns, fresh.columns);

    auto chat = get_chat(*connection, "chat_a");
    ASSERT_TRUE(chat.has_value() && chat->has_value());
    EXPECT_EQ((*chat)->title, "Old chat");
    auto messages = list_chat_messages(*connection, "chat_a");
    ASSERT_TRUE(messages.has_value());
    ASSERT_EQ(messages->size(), 1u);
    EXPECT_EQ((*messages)[0].content, "hi");
    EXPECT_EQ(*read_close_during_turn_answer(*connection), "keep");
    const std::string operation_identity = raw_text(
        connection->database(),
        "SELECT COALESCE(project_filesystem_identity,'') FROM director_operations WHERE operation_id='op_a'");
    // The step from 12 to 13 copies each operation's chat folder identity.
    EXPECT_EQ(operation_identity, version <= 12 ? kChatIdentity : "");
  }
}

TEST_F(SchemaTest, ObsoleteAndTooNewVersionsGiveTheirCodesAndLeaveTheFile) {
  struct Case {
    std::int64_t version;
    std::string expected;
  };
  for (const Case& c : {Case{5, "local_database_schema_obsolete:5"}, Case{1, "local_database_schema_obsolete:1"},
                        Case{-3, "local_database_schema_obsolete:-3"}, Case{20, "local_database_schema_too_new:20"},
                        Case{25, "local_database_schema_too_new:25"}}) {
    const std::filesystem::path path = folder_ / ("version" + std::to_string(c.version)) / "db.sqlite3";
    {
      Database database = raw_open(path);
      raw_exec(database, "CREATE TABLE keep_me (x); PRAGMA user_version = " + std::to_string(c.version) + ";");
    }
    EXPECT_ERROR(open_local_state_db(path), c.expected);
    Database database = raw_open(path);
    EXPECT_EQ(*database.user_version(), c.version);
    EXPECT_EQ(raw_int(database, "SELECT COUNT(*) FROM sqlite_master"), 1);
  }
}

TEST_F(SchemaTest, FullScriptOnAFileThatAlreadyHoldsChatsFailsAndKeepsVersion0) {
  {
    Database database = raw_open(db_path_);
    raw_exec(database, "CREATE TABLE chats (id TEXT);");
  }
  auto opened = open_local_state_db(db_path_);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().text(), "local_database_failed:table chats already exists");
  Database database = raw_open(db_path_);
  EXPECT_EQ(*database.user_version(), 0);
  EXPECT_EQ(raw_int(database, "SELECT COUNT(*) FROM sqlite_master"), 1);
}

TEST_F(SchemaTest, AFileThatIsNotADatabaseFailsAtTheJournalPragmaAndIsLeftAsItWas) {
  std::filesystem::create_directories(db_path_.parent_path());
  const std::string junk(4096, 'x');
  write_file(db_path_, junk);
  EXPECT_ERROR(open_local_state_db(db_path_), "local_database_failed:file is not a database");
  EXPECT_EQ(test_support::read_text(db_path_), junk);
}

TEST_F(SchemaTest, AFailedStepLeavesTheVersionAndTheNextOpenResumes) {
  {
    LocalStateConnection old(raw_open(db_path_));
    raw_exec(old.database(), kVersion10Script);
    for (std::int64_t step = 10; step < 14; ++step) ASSERT_TRUE(run_local_state_schema_step(old, step).has_value());
    // An index that takes the name of the table the next step creates.
    raw_exec(old.database(), "CREATE INDEX first_open_threads ON settings(value);");
  }
  EXPECT_ERROR(open_local_state_db(db_path_),
               "local_database_failed:there is already an index named first_open_threads");
  {
    Database database = raw_open(db_path_);
    EXPECT_EQ(*database.user_version(), 14);
    raw_exec(database, "DROP INDEX first_open_threads;");
  }
  // The failed path was not remembered, so this open migrates from 14.
  auto connection = open();
  EXPECT_EQ(*connection.database().user_version(), 19);
}

TEST_F(SchemaTest, ASecondOpenOnlyChecksTheVersionUntilAnotherProgramChangesIt) {
  { auto connection = open(); }
  {
    Database database = raw_open(db_path_);
    raw_exec(database, "DROP TABLE chat_pins;");
  }
  {
    // Remembered and at 19: the ensure step does not run, so the table stays missing.
    auto connection = open();
    EXPECT_EQ(raw_int(connection.database(), "SELECT COUNT(*) FROM sqlite_master WHERE name='chat_pins'"), 0);
    raw_exec(connection.database(), "PRAGMA user_version = 18;");
  }
  // Remembered but no longer at 19: the migrator runs again (step 18 to 19, then the ensure step).
  auto connection = open();
  EXPECT_EQ(*connection.database().user_version(), 19);
  EXPECT_EQ(raw_int(connection.database(), "SELECT COUNT(*) FROM sqlite_master WHERE name='chat_pins'"), 1);
  // Another path is tracked on its own.
  const std::filesystem::path other = folder_ / "other" / "local-state-v1.sqlite3";
  auto second = open_local_state_db(other);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(raw_int(second->database(), "SELECT COUNT(*) FROM sqlite_master WHERE name='chat_pins'"), 1);
}

TEST_F(SchemaTest, EnsureStepReplacesTheFormerProjectIndexAndIsSafeToRepeat) {
  auto connection = open();
  raw_exec(connection.database(),
           "DROP INDEX director_operations_project_turns_idx;"
           "CREATE UNIQUE INDEX director_operations_active_project_turn_idx ON "
           "director_operations(project_filesystem_identity) WHERE state IN ('pending','cancelling') "
           "AND user_message_id IS NOT NULL;");
  ASSERT_TRUE(ensure_local_state_tables(connection).has_value());
  EXPECT_FALSE(*local_state_index_exists(connection, "director_operations_active_project_turn_idx"));
  EXPECT_THAT(raw_text(connection.database(),
                       "SELECT sql FROM sqlite_master WHERE name='director_operations_project_turns_idx'"),
              ::testing::HasSubstr("turn_kind IS NULL OR turn_kind='build'"));
  const std::int64_t before = raw_int(connection.database(), "SELECT total_changes()");
  ASSERT_TRUE(ensure_local_state_tables(connection).has_value());
  EXPECT_EQ(raw_int(connection.database(), "SELECT total_changes()"), before);
  EXPECT_FALSE(connection.database().in_transaction());
}

TEST_F(SchemaTest, DeletingAChatRemovesEverythingThatHangsOffIt) {
  auto connection = open();
  const ChatRow chat = make_chat(connection);
  const std::string operation_id = start_turn(connection, chat.id);
  auto message = insert_chat_message(connection, chat.id, "user", "look",
                                     {StagedAttachment{"/s/a.png", "a.png", std::string(64, 'a'), 3, false}});
  ASSERT_TRUE(message.has_value());
  const std::string sha(64, 'b');
  ASSERT_TRUE(record_operation_asset_references(
                  connection, chat.id, operation_id,
                  {MessageAssetReference{"asset_" + sha, sha, "Tree", "res://assets/tree.glb", false}})
                  .has_value());
  raw_exec(connection.database(),
           "INSERT INTO chat_pins VALUES ('" + chat.id + "','t');INSERT INTO chat_archives VALUES ('" + chat.id +
               "','t');INSERT INTO chat_turn_modes VALUES ('" + chat.id + "','ask');");
  ASSERT_TRUE(rename_chat_row(connection, chat.id, "Renamed").has_value());
  ASSERT_EQ(*delete_chat_rows(connection, {chat.id}), 1);
  for (const char* table : {"messages", "director_operations", "message_attachments", "message_asset_references",
                            "chat_pins", "chat_archives", "chat_turn_modes"}) {
    EXPECT_EQ(raw_int(connection.database(), std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  // Settings keyed by the chat stay.
  EXPECT_TRUE(*setting_exists(connection, "chat-title-source-v1:" + chat.id));
}

// --- start-up retirement of a newer database ---

class RetireTest : public LocalStateTest {
 protected:
  void TearDown() override {
    holder_.reset();
    LocalStateTest::TearDown();
  }
  // A database of a newer release in rollback-journal mode, closed cleanly: no companions.
  void make_closed_newer_database() {
    Database database = raw_open(db_path_);
    raw_exec(database, "CREATE TABLE newer (x); INSERT INTO newer VALUES (1); PRAGMA user_version = 20;");
  }
  // A newer release's database that it still holds open: its "-wal" and "-shm" files are there,
  // and its latest write is only in the log.
  void make_held_newer_database() {
    holder_.emplace(raw_open(db_path_));
    raw_exec(*holder_, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE newer (x);");
    raw_exec(*holder_, "INSERT INTO newer VALUES (1); PRAGMA user_version = 20;");
    ASSERT_TRUE(std::filesystem::exists(db_path_.native() + "-wal"));
    ASSERT_TRUE(std::filesystem::exists(db_path_.native() + "-shm"));
  }
  std::vector<std::filesystem::path> retired_files() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(db_path_.parent_path())) {
      if (entry.path().filename().native().find(".retired-schema-") != std::string::npos) {
        found.push_back(entry.path());
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  std::optional<Database> holder_;
};

TEST_F(RetireTest, ANewerDatabaseIsMovedAsideWithItsCompanionsAndAFreshOneOpened) {
  make_held_newer_database();
  std::filesystem::path retired_path;
  {
    auto opened = open_local_state_db_for_startup(db_path_);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    ASSERT_TRUE(opened->retired.has_value());
    EXPECT_EQ(opened->retired->schema_version, 20);
    retired_path = opened->retired->path;
    EXPECT_THAT(retired_path.filename().native(), ::testing::StartsWith("local-state-v1.sqlite3.retired-schema-20-"));
    EXPECT_EQ(retired_path.parent_path(), db_path_.parent_path());
    EXPECT_EQ(*opened->connection.database().user_version(), 19);
    const std::vector<std::filesystem::path> retired = retired_files();
    ASSERT_EQ(retired.size(), 3u);
    EXPECT_EQ(retired[0], retired_path);
    EXPECT_EQ(retired[1].native(), retired_path.native() + "-shm");
    EXPECT_EQ(retired[2].native(), retired_path.native() + "-wal");
    // The log was flushed into the main file before anything moved.
    EXPECT_EQ(std::filesystem::file_size(retired[2]), 0u);
  }
  holder_.reset();
  Database old = raw_open(retired_path);
  EXPECT_EQ(*old.user_version(), 20);
  EXPECT_EQ(raw_int(old, "SELECT x FROM newer"), 1);
}

TEST_F(RetireTest, AFailedRenamePutsBackWhatWasAlreadyMoved) {
  make_held_newer_database();
  platform::ScopedFaults faults;
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::access, 1, 0,
                         "local-state-v1.sqlite3-shm");
  auto opened = open_local_state_db_for_startup(db_path_);
  ASSERT_FALSE(opened.has_value());
  EXPECT_THAT(opened.error().text(), ::testing::StartsWith("local_database_retire_failed:"));
  EXPECT_THAT(opened.error().text(), ::testing::Not(::testing::HasSubstr("restore_failed")));
  // The log that was moved first is back beside its database; the main file never moved.
  EXPECT_TRUE(retired_files().empty());
  EXPECT_TRUE(std::filesystem::exists(db_path_.native() + "-wal"));
  EXPECT_TRUE(std::filesystem::exists(db_path_.native() + "-shm"));
  holder_.reset();
  Database database = raw_open(db_path_);
  EXPECT_EQ(*database.user_version(), 20);
  EXPECT_EQ(raw_int(database, "SELECT x FROM newer"), 1);
}

TEST_F(RetireTest, OnlyTheMainFileMovesWhenItIsAlone) {
  make_closed_newer_database();
  auto opened = open_local_state_db_for_startup(db_path_);
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  EXPECT_EQ(retired_files().size(), 1u);
}

TEST_F(RetireTest, TheNewerReleasesLogIsFlushedIntoTheRetiredFile) {
  // A newer release stopped while its last writes were only in the write-ahead log.
  const std::filesystem::path newer = folder_ / "newer" / "local-state-v1.sqlite3";
  {
    Database writer = raw_open(newer);
    raw_exec(writer, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE newer (x);");
    raw_exec(writer, "INSERT INTO newer VALUES (42); PRAGMA user_version = 21;");
    std::filesystem::create_directories(db_path_.parent_path());
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::copy_file(newer.native() + suffix, db_path_.native() + suffix);
    }
  }
  auto opened = open_local_state_db_for_startup(db_path_);
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  ASSERT_TRUE(opened->retired.has_value());
  EXPECT_EQ(opened->retired->schema_version, 21);
  // The retired main file alone holds the newer release's last write.
  EXPECT_FALSE(std::filesystem::exists(opened->retired->path.native() + "-wal") &&
               std::filesystem::file_size(opened->retired->path.native() + "-wal") > 0);
  std::filesystem::remove(opened->retired->path.native() + "-wal");
  std::filesystem::remove(opened->retired->path.native() + "-shm");
  Database old = raw_open(opened->retired->path);
  EXPECT_EQ(raw_int(old, "SELECT x FROM newer"), 42);
}

TEST_F(RetireTest, CurrentOlderAndMissingDatabasesAreOpenedInPlace) {
  // Missing: created, nothing retired.
  {
    auto opened = open_local_state_db_for_startup(db_path_);
    ASSERT_TRUE(opened.has_value());
    EXPECT_FALSE(opened->retired.has_value());
  }
  // At a version the migration refuses, but not newer: opened in place, the open's own error.
  const std::filesystem::path obsolete = folder_ / "obsolete" / "local-state-v1.sqlite3";
  {
    Database database = raw_open(obsolete);
    raw_exec(database, "PRAGMA user_version = 4;");
  }
  EXPECT_ERROR(open_local_state_db_for_startup(obsolete), "local_database_schema_obsolete:4");
  EXPECT_TRUE(std::filesystem::exists(obsolete));
}

}  // namespace
}  // namespace quillory::local_state::testing
