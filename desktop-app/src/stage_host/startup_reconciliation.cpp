#include "stage_host/startup_reconciliation.h"

#include <iostream>
#include <optional>
#include <set>
#include <string>

#include "common/digest.h"
#include "common/text.h"
#include "local_state/connection.h"
#include "local_state/director_operations.h"
#include "path_policy/directory_flush.h"
#include "path_policy/replace_write.h"
#include "path_policy/rooted_read.h"
#include "platform/directory_listing.h"
#include "platform/file_ops.h"
#include "project_stage/unbuilt_scaffold.h"
#include "stage_host/journal_reaper.h"
#include "stage_host/operation_journal_check.h"
#include "stage_host/operation_journal_files.h"

namespace quillory::stage_host {
namespace {

constexpr std::string_view kRestoreFailed = "operation_rollback_restore_failed";

std::unexpected<common::ErrorText> code(std::string_view text) { return common::fail(std::string(text)); }

void skipped(std::string_view why) { std::cerr << "operation_startup_journal_skipped:" << why << '\n'; }

// Restores the files, then undoes the created paths; the unbuilt project is laid down after.
common::Result<void> restore_project(const path_policy::ProjectRoot& project, const path_policy::ProjectRoot& job_root,
                                     const project_stage::OperationRollbackBody& rollback) {
  for (const auto& file : rollback.files) {
    auto snapshot = path_policy::project_rooted_read(job_root, file.snapshot_relative, file.bytes);
    if (!snapshot) return code("operation_rollback_snapshot_invalid");
    if (snapshot->size() != file.bytes || common::sha256_hex(std::span<const std::uint8_t>(*snapshot)) != file.sha256) {
      return code("operation_rollback_snapshot_hash_mismatch");
    }
    if (!path_policy::project_rooted_overwrite(project, file.target_relative, file.target_filesystem_identity,
                                               *snapshot)) {
      return code(kRestoreFailed);
    }
  }
  if (auto undone = undo_created_paths(project, rollback.created_paths); !undone) return undone;
  if (rollback.restore_unbuilt_project) {
    if (!project_stage::create_unbuilt_project(project, rollback.restore_unbuilt_project->project_name,
                                               rollback.restore_unbuilt_project->world_kind)) {
      return code(kRestoreFailed);
    }
  }
  return {};
}

// One operation's settling, with its journals loaded and locked. Any failure leaves them.
common::Result<void> settle_operation(local_state::LocalStateConnection& connection, OperationJournalSet set) {
  const turn_records::OperationProcessBody& body = set.body;
  auto state = local_state::read_director_operation_state(connection, body.chat_id, body.operation_id);
  if (!state) return std::unexpected(state.error());
  if (!*state) {
    std::cerr << "operation_process_journal_unrecorded:" << body.operation_id << '\n';
  } else if (**state != local_state::DirectorOperationState::completed) {
    if (body.rollback) {
      if (auto rolled = roll_back_operation(body); !rolled) return rolled;
    }
  }
  if (auto removed = remove_operation_job_root(body); !removed) return removed;
  if (*state && **state != local_state::DirectorOperationState::completed) {
    auto requested = local_state::request_director_operation_cancel(connection, body.chat_id, body.operation_id);
    if (!requested) return std::unexpected(requested.error());
    auto finished = local_state::finish_director_operation_cancel(connection, body.chat_id, body.operation_id);
    if (!finished) return std::unexpected(finished.error());
  }
  return remove_operation_journal_files(std::move(set));
}

}  // namespace

common::Result<void> roll_back_operation(const turn_records::OperationProcessBody& body) {
  const auto& rollback = *body.rollback;
  auto project = path_policy::open_project_root(rollback.project_root, rollback.project_root_identity);
  if (!project) return code("operation_rollback_project_root_changed");
  auto job_root = open_operation_job_root(body);
  if (!job_root) return std::unexpected(job_root.error());
  if (!*job_root) return code("operation_process_job_root_unavailable");
  bool restore = true;
  if (rollback.restore_unbuilt_project) {
    auto scaffold = project_stage::check_unbuilt_scaffold(*project);
    if (!scaffold) return code(kRestoreFailed);
    if (*scaffold) {
      // The folder is still the very unbuilt project to return to: nothing to restore.
      if (!project_stage::unbuilt_project_record_equal(**scaffold, *rollback.restore_unbuilt_project)) {
        return code(kRestoreFailed);
      }
      restore = false;
    }
  }
  if (restore) {
    if (auto restored = restore_project(*project, (*job_root)->root, rollback); !restored) return restored;
  }
  return path_policy::project_rooted_sync_root(*project);
}

common::Result<std::uint64_t> reconcile_operation_process_journal(const std::filesystem::path& db_path,
                                                                  const std::filesystem::path& support_folder) {
  std::set<std::string> operations;
  std::optional<local_state::LocalStateConnection> connection;
  {
    auto directory = open_operation_journal_directory(support_folder);
    if (!directory) return std::unexpected(directory.error());
    auto opened = local_state::open_local_state_db(db_path);
    if (!opened) return std::unexpected(opened.error());
    connection.emplace(std::move(*opened));
    auto entries = platform::list_directory(directory->handle());
    std::uint64_t name_bytes = 0;
    if (entries) {
      for (const auto& entry : *entries) name_bytes += entry.name.size();
    }
    if (!entries || entries->size() > kOperationJournalListMaxEntries || name_bytes > kOperationJournalListMaxBytes) {
      return code("operation_process_journal_directory_failed");
    }
    for (const auto& entry : *entries) {
      const bool plain_name = platform::is_single_component(entry.name) && common::is_valid_utf8(entry.name);
      if (plain_name && entry.type != platform::FileType::directory && is_operation_journal_partial_name(entry.name)) {
        // Left by a publish a crash interrupted; a publish still running holds its lock.
        auto opened = open_operation_process_journal(*directory, entry.name);
        if (!opened) {
          skipped(opened.error().text());
          continue;
        }
        if (auto removed = remove_operation_journal_file(*directory, std::move(opened->first)); !removed) {
          skipped(removed.error().text());
        }
        continue;
      }
      auto parsed = plain_name && entry.type != platform::FileType::directory
                        ? parse_operation_journal_file_name(entry.name)
                        : common::Result<std::pair<std::string, std::uint32_t>>(code("operation_process_journal_name_invalid"));
      if (!parsed) {
        skipped(parsed.error().text());
        continue;
      }
      operations.insert(parsed->first);
    }
  }

  std::uint64_t count = 0;
  if (!operations.empty()) {
    auto key = derive_operation_journal_key(support_folder, false);
    for (const std::string& operation_id : operations) {
      auto directory = open_operation_journal_directory(support_folder);
      if (!directory) return std::unexpected(directory.error());
      if (!key) {
        // Without the secret no journal of this installation can be authenticated.
        skipped(key.error().text());
        continue;
      }
      auto set = load_operation_process_journals(std::move(*directory), operation_id, *key);
      if (!set) {
        skipped(set.error().text());
        continue;
      }
      if (auto settled = settle_operation(*connection, std::move(*set)); !settled) {
        skipped(settled.error().text());
        continue;
      }
      ++count;
    }
    if (key) key->wipe();
  }
  auto cancelled = local_state::cancel_unsettled_director_operations(*connection);
  if (!cancelled) return std::unexpected(cancelled.error());
  auto refreshed = local_state::refresh_terminal_failure_messages(*connection);
  if (!refreshed) return std::unexpected(refreshed.error());
  return count + static_cast<std::uint64_t>(*cancelled);
}

}  // namespace quillory::stage_host
