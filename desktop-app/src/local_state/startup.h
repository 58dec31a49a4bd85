#pragma once
// The start-up's first open of the state database: a database written by a newer release is
// moved aside with its journal files, and a fresh one takes its place.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "common/result.h"
#include "local_state/connection.h"

namespace quillory::local_state {

// A database set aside because its schema is newer than this program's.
struct RetiredLocalDatabase {
  std::filesystem::path path;  // the new path of the main file
  std::int64_t schema_version = 0;
};

struct StartupLocalStateDb {
  LocalStateConnection connection;
  std::optional<RetiredLocalDatabase> retired;
};

// Looks at the stored schema version first; above 19, renames the file and its "-wal" and
// "-shm" companions to "<name>.retired-schema-<version>-<unix ms>" (plus the suffix), after
// flushing the log into the main file. Then opens the database as open_local_state_db does.
// Failures: "local_database_path_invalid", "local_database_retire_failed:<system text>", or the
// open's own text.
[[nodiscard]] common::Result<StartupLocalStateDb> open_local_state_db_for_startup(
    const std::filesystem::path& path);

// The same, under the name the start-up steps use.
[[nodiscard]] inline common::Result<StartupLocalStateDb> retire_newer_local_state_db(
    const std::filesystem::path& path) {
  return open_local_state_db_for_startup(path);
}

}  // namespace quillory::local_state
