#include "native/job_processes.h"

namespace quillory::native {

common::Result<std::vector<std::uint32_t>> query_job_process_ids(platform::ChildProcess& job) {
  auto members = job.group_members();
  if (!members) return common::fail("windows_process_job_query_failed:" + members.error().text());
  return std::move(*members);
}

}  // namespace quillory::native
