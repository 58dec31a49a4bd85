#include "stage_host/journal_reaper.h"

#include <iostream>

#include "common/text.h"
#include "diagnostics/product_events.h"
#include "native/job_processes.h"
#include "path_policy/authority.h"
#include "path_policy/remove.h"
#include "path_policy/rooted_open.h"
#include "path_policy/tree_cleanup.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "stage_host/operation_journal_files.h"

namespace quillory::stage_host {
namespace {

constexpr std::string_view kUnproven = "local_director_windows_job_cleanup_unproven";
constexpr std::string_view kJobRootInvalid = "operation_process_job_root_invalid";
constexpr std::string_view kRemoveFailed = "operation_process_job_root_remove_failed";
constexpr std::string_view kUnjournaledFailed = "local_director_operation_job_root_cleanup_failed";

std::unexpected<common::ErrorText> code(std::string_view text) { return common::fail(std::string(text)); }

common::Result<void> prove_job_empty(std::uint32_t coordinator_pid, CoordinatorProcessRecord& record) {
  std::lock_guard guard(record.lock);
  if (!record.child || record.child->pid() != coordinator_pid || !record.exit_status) return code(kUnproven);
  if (!record.job) return code("local_director_windows_job_authority_missing");
  auto members = native::query_job_process_ids(*record.job);
  if (!members) return common::fail("local_director_windows_job_cleanup_failed", members.error().text());
  if (!members->empty()) return code(kUnproven);
  return {};
}

// The clean-up after the proof; every failure is the code the reaper defers with, except a
// missing journal, which the caller answers with the unjournaled removal.
constexpr std::string_view kJournalMissing = "operation_process_journal_missing";
common::Result<void> clean_up(const std::filesystem::path& support_folder, const std::filesystem::path& job_root,
                              std::uint32_t coordinator_pid) {
  const std::string operation_id = job_root.filename().string();
  if (operation_id.empty() || !common::is_valid_utf8(operation_id)) return code(kJobRootInvalid);
  auto directory = open_operation_journal_directory(support_folder);
  if (!directory) return std::unexpected(directory.error());
  auto entries = list_operation_journals(*directory, operation_id);
  if (!entries) return std::unexpected(entries.error());
  if (entries->empty()) return code(kJournalMissing);
  auto key = derive_operation_journal_key(support_folder, false);
  if (!key) return std::unexpected(key.error());
  auto set = load_operation_process_journals(std::move(*directory), operation_id, *key);
  key->wipe();
  if (!set) return std::unexpected(set.error());
  if (std::filesystem::path(set->body.job_root) != job_root || set->body.process_group_id != coordinator_pid) {
    return code("operation_process_journal_authentication_failed");
  }
  if (auto removed = remove_operation_job_root(set->body); !removed) return removed;
  return remove_operation_journal_files(std::move(*set));
}

}  // namespace

common::Result<void> reap_operation_processes(const std::filesystem::path& db_path,
                                              const std::filesystem::path& support_folder,
                                              const std::filesystem::path& job_root, std::uint32_t coordinator_pid,
                                              CoordinatorProcessRecord& record) {
  if (auto proved = prove_job_empty(coordinator_pid, record); !proved) return proved;
  auto cleaned = clean_up(support_folder, job_root, coordinator_pid);
  if (cleaned) return {};
  if (cleaned.error().text() == kJournalMissing) return remove_unjournaled_job_root(job_root);
  const std::string reason = cleaned.error().text();
  std::cerr << "operation_job_cleanup_deferred:" << reason << '\n';
  (void)diagnostics::track_product_event(db_path, kOperationCleanupDeferredEvent,
                                         {{"reason", reason}, {"stage", "after_turn"}});
  return {};
}

common::Result<JobRootParent> open_job_root_parent(const std::filesystem::path& job_root) {
  const std::string name = job_root.filename().string();
  const std::filesystem::path parent_path = job_root.parent_path();
  if (name.empty() || !platform::is_single_component(name) || parent_path.empty() || parent_path == job_root) {
    return code(kJobRootInvalid);
  }
  auto parent = path_policy::open_project_authority(parent_path.string());
  if (!parent) return code(kJobRootInvalid);
  return JobRootParent{std::move(*parent), name};
}

common::Result<std::optional<HeldJobRoot>> open_operation_job_root(const turn_records::OperationProcessBody& body) {
  auto parent = open_job_root_parent(body.job_root);
  if (!parent) return std::unexpected(parent.error());
  // The optional open tells a missing folder by the system's error class, never by its text.
  auto root = path_policy::project_rooted_open_child(parent->parent, parent->name);
  if (!root) return code("operation_process_job_root_identity_mismatch");
  if (!*root) return std::optional<HeldJobRoot>();
  if (!path_policy::filesystem_identity_eq((*root)->identity(), body.job_root_identity)) {
    return code("operation_process_job_root_identity_mismatch");
  }
  return std::optional<HeldJobRoot>(HeldJobRoot{std::move(*parent), std::move(**root)});
}

common::Result<void> remove_operation_job_root(const turn_records::OperationProcessBody& body) {
  auto held = open_operation_job_root(body);
  if (!held) return std::unexpected(held.error());
  if (!*held) return {};
  JobRootParent parent = std::move((*held)->parent);
  {
    path_policy::ProjectRoot root = std::move((*held)->root);
    const path_policy::ScanLimits limits{kJobRootMaxEntries, kJobRootMaxBytes, kJobRootMaxDepth};
    if (!path_policy::project_rooted_cleanup_tree(root, limits)) return code(kRemoveFailed);
  }
  if (!path_policy::project_rooted_remove_dir_expecting_identity(parent.parent, parent.name, body.job_root_identity)) {
    return code(kRemoveFailed);
  }
  return {};
}

common::Result<void> remove_unjournaled_job_root(const std::filesystem::path& job_root) {
  const std::string name = job_root.filename().string();
  if (name.empty() || !platform::is_single_component(name) || !job_root.is_absolute()) return code(kUnjournaledFailed);
  auto parent = platform::open_absolute_directory(job_root.parent_path().string());
  if (!parent) return code(kUnjournaledFailed);
  auto facts = platform::read_file_facts_beneath(parent->get(), name);
  if (!facts) return code(kUnjournaledFailed);
  if (facts->type != platform::FileType::directory) return code("local_director_operation_job_root_substituted");
  if (!platform::remove_beneath(parent->get(), name, true)) return code(kUnjournaledFailed);
  return {};
}

}  // namespace quillory::stage_host
