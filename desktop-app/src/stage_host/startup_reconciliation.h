#pragma once
// Once per start, after the state database is ready: every operation that still has a journal
// is settled. An unfinished one has its project changes rolled back as the journal describes
// and is cancelled; in every case its job root and journal are removed. Nothing here ends a
// process.

#include <cstdint>
#include <filesystem>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "turn_records/operation_journal.h"

namespace quillory::stage_host {

// Settles the journals beneath `support_folder` against the database at `db_path`, then
// cancels every operation still pending or cancelling. Answers the journals settled plus the
// operations the final sweep cancelled.
//
// Only what concerns every operation stops the start: opening the journal folder or the
// database, scanning the folder, opening the folder again, and the final sweep. One
// operation's trouble (its journals do not load or authenticate, its state cannot be read or
// its row is another chat's, its rollback or a removal fails) writes
// "operation_startup_journal_skipped:<code>" and leaves its journal and job root for the next
// start: its snapshots may be the only copy of the user's files. A leftover ".partial-"
// temporary is removed; an unknown entry is skipped with a line.
[[nodiscard]] common::Result<std::uint64_t> reconcile_operation_process_journal(const std::filesystem::path& db_path,
                                                                                const std::filesystem::path& support_folder);

// Undoes an operation's changes to its project from the journal's rollback plan: files put
// back from their checked snapshots in the job root, created paths undone from the last, and
// the unbuilt project laid down again where asked. Errors: "operation_rollback_project_root_changed",
// the job root's ("operation_process_job_root_unavailable" when gone),
// "operation_rollback_snapshot_invalid", "operation_rollback_snapshot_hash_mismatch",
// "operation_rollback_restore_failed", the created paths' codes, the root flush's text.
[[nodiscard]] common::Result<void> roll_back_operation(const turn_records::OperationProcessBody& body);

}  // namespace quillory::stage_host
