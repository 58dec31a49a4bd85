#include "stage_host/operation_journal_check.h"

#include <string>

#include "common/hex.h"
#include "path_policy/file_facts.h"
#include "path_policy/remove.h"
#include "path_policy/root_enumeration.h"
#include "path_policy/rooted_open.h"
#include "stage_host/keyed_digest.h"

namespace quillory::stage_host {
namespace {

constexpr std::string_view kAuthenticationFailed = "operation_process_journal_authentication_failed";
constexpr std::string_view kCreatedPathInvalid = "operation_rollback_created_path_invalid";

// Whether anything (file, folder or other entry) stands at the path; an answer the guarded
// access cannot give counts as something there, so that nothing is passed over unseen.
bool something_at(const path_policy::ProjectRoot& root, std::string_view relative) {
  auto file = path_policy::project_rooted_optional_length(root, relative);
  if (file && !*file) {
    auto folder = path_policy::project_rooted_open_child(root, relative);
    return !(folder && !*folder);
  }
  return true;
}

common::Result<void> undo_one(const path_policy::ProjectRoot& root,
                              const project_stage::OperationRollbackCreatedPath& entry) {
  if (!entry.filesystem_identity && !entry.is_directory) {
    if (something_at(root, entry.relative)) return common::fail("operation_rollback_created_path_identity_missing");
    return {};
  }
  if (!entry.filesystem_identity || !entry.is_directory) return common::fail(std::string(kCreatedPathInvalid));
  if (!*entry.is_directory) {
    if (!path_policy::project_rooted_remove_expecting_identity(root, entry.relative, *entry.filesystem_identity)) {
      return common::fail(std::string(kCreatedPathInvalid));
    }
    return {};
  }
  auto folder = path_policy::project_rooted_open_child(root, entry.relative, entry.filesystem_identity);
  if (!folder) return common::fail(std::string(kCreatedPathInvalid));
  auto empty = path_policy::held_root_is_empty(*folder);
  if (!empty) return common::fail(std::string(kCreatedPathInvalid));
  if (!*empty) return common::fail("operation_rollback_created_directory_not_empty");
  if (!path_policy::project_rooted_remove_dir_expecting_identity(root, entry.relative, *entry.filesystem_identity)) {
    return common::fail("operation_rollback_restore_failed");
  }
  return {};
}

}  // namespace

common::Result<common::Sha256Digest> operation_process_journal_mac(std::span<const std::uint8_t> key,
                                                                   const turn_records::OperationProcessBody& body) {
  auto canonical = turn_records::encode_operation_body_canonical(body);
  if (!canonical) return common::fail("operation_process_journal_invalid");
  return keyed_digest(key, turn_records::kOperationProcessJournalSchema, {*canonical});
}

common::Result<void> authenticate_operation_process_journal(const turn_records::OperationProcessJournal& journal,
                                                            std::span<const std::uint8_t> key,
                                                            std::string_view operation_id,
                                                            std::uint32_t file_generation) {
  const auto& body = journal.body;
  if (body.schema_version != turn_records::kOperationProcessJournalSchema || body.operation_id != operation_id ||
      body.journal_generation != file_generation) {
    return common::fail(std::string(kAuthenticationFailed));
  }
  auto given = common::decode_hex_32(journal.recovery_mac);
  if (!given) return common::fail(std::string(kAuthenticationFailed));
  auto expected = operation_process_journal_mac(key, body);
  if (!expected) return std::unexpected(expected.error());
  if (!common::constant_time_equal(std::span<const std::uint8_t>(*given), std::span<const std::uint8_t>(*expected))) {
    return common::fail(std::string(kAuthenticationFailed));
  }
  return {};
}

common::Result<void> undo_created_paths(const path_policy::ProjectRoot& root,
                                        const std::vector<project_stage::OperationRollbackCreatedPath>& created) {
  for (auto entry = created.rbegin(); entry != created.rend(); ++entry) {
    if (auto undone = undo_one(root, *entry); !undone) return undone;
  }
  return {};
}

}  // namespace quillory::stage_host
