#pragma once
// After a director turn's coordinator has exited: proving that nothing of the operation still
// runs, then removing the operation's job root and its journal. Nothing here ends a process.
//
// The operation's job is the process group the coordinator leads, and its members are read
// from /proc. A process of the job that called setsid() or setpgid() has left the group and
// escapes the proof: without a cgroup of the job's own (this system runs cgroup v1 here)
// nothing can follow it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "platform/child_process.h"
#include "turn_records/operation_journal.h"

namespace quillory::stage_host {

inline constexpr std::string_view kOperationCleanupDeferredEvent = "desktop.operation_cleanup_deferred";
// The limits of emptying a job root.
inline constexpr std::uint64_t kJobRootMaxEntries = 100000;
inline constexpr std::uint64_t kJobRootMaxBytes = 17179869184ULL;
inline constexpr std::uint64_t kJobRootMaxDepth = 64;

// The turn body's record of a started coordinator, as the reaper reads it under `lock`: the
// coordinator child, the job holding the operation's processes (none when the turn has no
// job), and the coordinator's end once observed. The reaper changes nothing in it.
struct CoordinatorProcessRecord {
  std::mutex lock;
  std::shared_ptr<platform::ChildProcess> child;
  std::shared_ptr<platform::ChildProcess> job;
  std::optional<platform::ChildEnd> exit_status;
};

// Proves under the record's lock that the coordinator `coordinator_pid` has ended and its job
// holds no process ("local_director_windows_job_cleanup_unproven",
// "local_director_windows_job_authority_missing", "local_director_windows_job_cleanup_failed:"
// + detail; nothing is removed), then removes the job root and the journal the authenticated
// journal names. Without a journal the job root is removed only when it is an empty real
// folder ("local_director_operation_job_root_substituted",
// "local_director_operation_job_root_cleanup_failed"). Any other clean-up failure is written
// as "operation_job_cleanup_deferred:<code>", recorded as the product event, and answers
// success: what stays is left to the next start's reconciliation.
[[nodiscard]] common::Result<void> reap_operation_processes(const std::filesystem::path& db_path,
                                                            const std::filesystem::path& support_folder,
                                                            const std::filesystem::path& job_root,
                                                            std::uint32_t coordinator_pid,
                                                            CoordinatorProcessRecord& record);

struct JobRootParent {
  path_policy::ProjectRoot parent;
  std::string name;
};
// The job root's parent held as an authority, and the job root's own name;
// "operation_process_job_root_invalid" otherwise.
[[nodiscard]] common::Result<JobRootParent> open_job_root_parent(const std::filesystem::path& job_root);

struct HeldJobRoot {
  JobRootParent parent;
  path_policy::ProjectRoot root;
};
// The journal's job root held open with its parent; none when it is gone. A folder that is not
// the recorded one: "operation_process_job_root_identity_mismatch".
[[nodiscard]] common::Result<std::optional<HeldJobRoot>> open_operation_job_root(
    const turn_records::OperationProcessBody& body);

// Empties the journal's job root entry by entry and removes it while it is still the recorded
// folder; a job root already gone is success. "operation_process_job_root_remove_failed".
[[nodiscard]] common::Result<void> remove_operation_job_root(const turn_records::OperationProcessBody& body);

// Removes a job root that has no journal, only when it is an empty real folder.
[[nodiscard]] common::Result<void> remove_unjournaled_job_root(const std::filesystem::path& job_root);

}  // namespace quillory::stage_host
