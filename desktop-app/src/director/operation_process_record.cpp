#include "director/operation_process_record.h"

#include <chrono>

#include "common/text.h"
#include "local_state/connection.h"
#include "local_state/director_operations.h"
#include "native/job_processes.h"
#include "path_policy/private_directory.h"
#include "platform/clock.h"
#include "runtime/pinned.h"
#include "runtime/process_identity.h"
#include "stage_host/journal_reaper.h"
#include "stage_host/operation_journal_files.h"
#include "turn_records/operation_journal.h"

namespace quillory::director {

namespace {

constexpr std::string_view kCancelled = "local_director_cancelled";
constexpr std::string_view kJobRootInvalid = "operation_process_job_root_invalid";
constexpr std::string_view kExecutableInvalid = "operation_process_executable_invalid";
constexpr std::chrono::seconds kIdentityDeadline{2};
constexpr std::chrono::milliseconds kIdentityRetry{10};

bool cancelled(const DirectorOperationHandle& handle) {
  return handle.operation && handle.operation->control && handle.operation->control->stop.load();
}

common::Result<std::string> start_identity_within_deadline(std::uint32_t pid) {
  const auto deadline = platform::clock().now() + kIdentityDeadline;
  for (;;) {
    auto identity = runtime::read_process_start_identity(pid);
    if (identity || platform::clock().now() >= deadline) return identity;
    platform::clock().sleep_for(kIdentityRetry);
  }
}

}  // namespace

common::Result<void> ensure_operation_not_cancelled(const DirectorOperationHandle& handle) {
  if (cancelled(handle)) return common::fail(std::string(kCancelled));
  return common::ok();
}

common::Result<std::string> canonical_operation_executable(const std::filesystem::path& path) {
  auto pinned = runtime::open_pinned_executable(std::filesystem::absolute(path).string());
  if (!pinned) return common::fail(std::string(kExecutableInvalid));
  return pinned->final_path;
}

common::Result<void> record_operation_process(const std::filesystem::path& db_path,
                                              const std::filesystem::path& support_folder,
                                              const DirectorOperationHandle& handle, std::string_view chat_id,
                                              std::uint32_t process_id,
                                              const std::filesystem::path& executable_path,
                                              const std::filesystem::path& job_root) {
  if (cancelled(handle)) return common::fail(std::string(kCancelled));
  auto connection = local_state::open_local_state_db(db_path);
  if (!connection) return std::unexpected(connection.error());
  auto state = local_state::read_director_operation_state(*connection, chat_id, handle.operation_id);
  if (!state) return std::unexpected(state.error());
  if (!*state || **state != local_state::DirectorOperationState::pending) {
    return common::fail(std::string(kCancelled));
  }
  const std::string job_root_name = job_root.filename().string();
  if (!common::is_valid_utf8(job_root_name) || job_root_name != handle.operation_id) {
    return common::fail(std::string(kJobRootInvalid));
  }
  auto executable = canonical_operation_executable(executable_path);
  if (!executable) return std::unexpected(executable.error());
  auto parent = stage_host::open_job_root_parent(job_root);
  if (!parent) return std::unexpected(parent.error());
  auto held_root = path_policy::project_rooted_ensure_private_directory(parent->parent, parent->name, false);
  if (!held_root) return common::fail(std::string(kJobRootInvalid));
  auto start_identity = start_identity_within_deadline(process_id);
  if (!start_identity) return std::unexpected(start_identity.error());
  if (!common::is_valid_utf8(*executable)) return common::fail(std::string(kExecutableInvalid));
  if (!common::is_valid_utf8(held_root->path())) return common::fail(std::string(kJobRootInvalid));

  turn_records::OperationProcessBody body;
  body.schema_version = std::string(turn_records::kOperationProcessJournalSchema);
  body.operation_id = handle.operation_id;
  body.chat_id = std::string(chat_id);
  body.process_group_id = process_id;
  body.process_start_identity = *start_identity;
  body.executable_path = *executable;
  body.job_root = held_root->path();
  body.job_root_identity = held_root->identity();
  body.journal_generation = 0;
  if (auto written = stage_host::write_operation_process_journal(support_folder, body); !written) return written;

  if (handle.operation) {
    add_operation_stop_hook(*handle.operation, [process_id, identity = *start_identity] {
      // The outcome is not needed: the job's own clean-up ends the process.
      (void)native::reclaim_operation_process(process_id, identity);
    });
  }
  return ensure_operation_not_cancelled(handle);
}

}  // namespace quillory::director
