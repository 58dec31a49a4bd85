#pragma once
// The processes of an operation's job. On this system a job is the process group its first
// child leads: every process the child starts stays in it unless it leaves on its own. A
// process that called setsid() or setpgid() has left and is not seen here (without a cgroup of
// the job's own, which this system does not give us, nothing can follow it).

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "platform/child_process.h"

namespace quillory::native {

// The ids of the processes still running in the job led by `job` (its leader included while it
// runs; ended processes waiting to be reaped do not count). Error:
// "windows_process_job_query_failed:<system text>".
[[nodiscard]] common::Result<std::vector<std::uint32_t>> query_job_process_ids(platform::ChildProcess& job);

}  // namespace quillory::native
