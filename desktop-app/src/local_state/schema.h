#pragma once
// The state database's schema: the script that makes a new database at version 19, the steps
// from versions 10 to 18, and the ensure step that completes a version 19 database.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "local_state/connection.h"

namespace quillory::local_state {

// Brings the database to version 19 one transaction per step, then runs the ensure step.
// Versions 1 to 9 (or negative) give "local_database_schema_obsolete:<v>", versions above 19
// "local_database_schema_too_new:<v>"; SQL failures "local_database_failed:<message>".
[[nodiscard]] common::Result<void> migrate_local_state_schema(LocalStateConnection& connection);

// Runs the one step from `from_version` (0 for the full script, 10 to 18 for a step). Used by
// the migrator; also lets tests build databases of every older version.
[[nodiscard]] common::Result<void> run_local_state_schema_step(LocalStateConnection& connection,
                                                               std::int64_t from_version);

// Adds the columns, index and tables that a version 19 database may lack. Safe to repeat; a
// current database passes with reads only.
[[nodiscard]] common::Result<void> ensure_local_state_tables(LocalStateConnection& connection);

[[nodiscard]] common::Result<bool> director_operations_column_exists(LocalStateConnection& connection,
                                                                     std::string_view column);
[[nodiscard]] common::Result<bool> local_state_index_exists(LocalStateConnection& connection,
                                                            std::string_view index);

}  // namespace quillory::local_state
