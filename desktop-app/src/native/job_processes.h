#pragma once
// The processes of an operation's job. On this system a job is the process group its first
// child leads: every process the child starts stays in it unless it leaves on its own. A
// process that called setsid() or setpgid() has left and is not seen here (without a cgroup of
// the job's own, which this system does not give us, nothing can follow it). For the same
// reason a crash of the program ends the coordinator (it dies with its spawner thread) but not
// what the coordinator started: that is left to the next start's journal reconciliation.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/child_process.h"
#include "runtime/process_identity.h"

namespace quillory::native {

// The ids of the processes still running in the job led by `job` (its leader included while it
// runs; ended processes waiting to be reaped do not count). Error:
// "windows_process_job_query_failed:<system text>".
[[nodiscard]] common::Result<std::vector<std::uint32_t>> query_job_process_ids(platform::ChildProcess& job);

// Starts `spec` as the leader of a job of its own. With `executable_path`, the file is pinned
// and run by its descriptor from the process-wide spawner thread (so the child dies with it),
// and the started image is proved to be that file; without, the command's program is started
// as it is (no image check). The caller holds the child-spawn lock. A failure after the start
// ends the job first. Errors: the pin's codes, "native_process_start_failed:", the proof's
// codes.
[[nodiscard]] common::Result<runtime::ProvedChild> spawn_child_in_job(const platform::ChildSpec& spec,
                                                                      const std::optional<std::string>& executable_path);

struct JobStopReport {
  std::vector<std::uint32_t> before;     // the job's processes when the stop began
  std::vector<std::uint32_t> survivors;  // always empty on success
  bool direct_child_exited = false;
  bool terminated = false;  // the job held processes and was killed
};

// Kills every process of the job when it holds any, then checks every 10 ms (on the clock
// seam) until the job is empty and the direct child has ended or left it. Errors:
// "windows_process_job_query_failed:", "windows_process_job_terminate_failed:<system text>",
// "windows_process_job_child_wait_failed:<system text>",
// "windows_process_job_cleanup_unproven:direct_exited=<true|false>:survivors=<ids>".
[[nodiscard]] common::Result<JobStopReport> stop_job_child(platform::ChildProcess& job,
                                                           std::chrono::milliseconds limit);

// The least form of reclaiming an operation's process after its stop hook ran: without a job
// registry there is nothing to look the process up in, so the answer only tells whether the
// process is still the one recorded. Gone: success; the same start identity:
// "native_operation_process_reclaim_unsupported"; another: "native_operation_process_identity_mismatch".
// Ends no process.
[[nodiscard]] common::Result<void> reclaim_operation_process(std::uint32_t process_id,
                                                             std::string_view start_identity);

}  // namespace quillory::native
