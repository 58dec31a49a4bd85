#pragma once
// The operation process journal as its reader takes it: the keyed code over a body, the checks
// that bind a read journal to its file and operation, and the undo of the paths an operation
// created in the project.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/digest.h"
#include "common/result.h"
#include "path_policy/project_root.h"
#include "project_stage/operation_rollback.h"
#include "turn_records/operation_journal.h"

namespace quillory::stage_host {

// HMAC-SHA-256 under the journal key over the journal's domain tag, one zero byte and the
// body's canonical bytes. "operation_process_journal_invalid" when the body cannot be encoded.
[[nodiscard]] common::Result<common::Sha256Digest> operation_process_journal_mac(
    std::span<const std::uint8_t> key, const turn_records::OperationProcessBody& body);

// The body's schema, operation id and generation must be the journal format's, the asked
// operation's and the file's; the code must be 64 hexadecimal digits (either case) equal to
// the body's code, compared in constant time. Else "operation_process_journal_authentication_failed".
[[nodiscard]] common::Result<void> authenticate_operation_process_journal(
    const turn_records::OperationProcessJournal& journal, std::span<const std::uint8_t> key,
    std::string_view operation_id, std::uint32_t file_generation);

// Undoes `created` beneath the held project root from the last entry to the first, stopping at
// the first it cannot undo: "operation_rollback_created_path_identity_missing" (something
// stands at a path recorded without identity), "operation_rollback_created_path_invalid",
// "operation_rollback_restore_failed", "operation_rollback_created_directory_not_empty".
[[nodiscard]] common::Result<void> undo_created_paths(
    const path_policy::ProjectRoot& root, const std::vector<project_stage::OperationRollbackCreatedPath>& created);

}  // namespace quillory::stage_host
