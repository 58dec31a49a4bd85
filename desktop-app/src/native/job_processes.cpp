#include "native/job_processes.h"

#include <algorithm>

#include "platform/clock.h"
#include "runtime/pinned.h"

namespace quillory::native {

namespace {

constexpr std::chrono::milliseconds kJobPoll{10};
constexpr std::chrono::milliseconds kFailedStartStop{5000};

std::string id_list(const std::vector<std::uint32_t>& ids) {
  std::string out;
  for (const std::uint32_t id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

}  // namespace

common::Result<std::vector<std::uint32_t>> query_job_process_ids(platform::ChildProcess& job) {
  auto members = job.group_members();
  if (!members) return common::fail("windows_process_job_query_failed:" + members.error().text());
  return std::move(*members);
}

common::Result<runtime::ProvedChild> spawn_child_in_job(const platform::ChildSpec& spec,
                                                        const std::optional<std::string>& executable_path) {
  platform::ChildSpec own = spec;
  own.own_process_group = true;
  if (executable_path) {
    auto pinned = runtime::open_pinned_executable(*executable_path);
    if (!pinned) return std::unexpected(pinned.error());
    // start_proved_child ends the whole group itself on every failure after the start.
    return runtime::start_proved_child(*pinned, own);
  }
  auto started = platform::ChildProcess::start(own);
  if (!started) return common::fail("native_process_start_failed", started.error().text());
  auto identity = runtime::read_process_start_identity_held(started->pidfd(), started->pid());
  if (!identity) {
    auto ended = started->has_ended();
    if (!ended || !*ended) {
      (void)stop_job_child(*started, kFailedStartStop);
      return std::unexpected(identity.error());
    }
    identity = std::string();  // ended at once: there is nothing left to name
  }
  const std::uint32_t pid = started->pid();
  return runtime::ProvedChild{std::move(*started), runtime::NativeProcessIdentity{pid, std::move(*identity)}};
}

common::Result<JobStopReport> stop_job_child(platform::ChildProcess& job, std::chrono::milliseconds limit) {
  JobStopReport report;
  auto before = query_job_process_ids(job);
  if (!before) return std::unexpected(before.error());
  report.before = std::move(*before);
  if (!report.before.empty()) {
    auto killed = job.signal_group(platform::ChildSignal::kill);
    // ESRCH: the last member ended between the listing and the kill.
    if (!killed && killed.error().code != ESRCH) {
      return common::fail("windows_process_job_terminate_failed:" + killed.error().text());
    }
    report.terminated = true;
  }
  const auto deadline = platform::clock().now() + limit;
  for (;;) {
    auto members = query_job_process_ids(job);
    if (!members) return std::unexpected(members.error());
    auto ended = job.has_ended();
    if (!ended) return common::fail("windows_process_job_child_wait_failed:" + ended.error().text());
    report.direct_child_exited =
        *ended || std::find(members->begin(), members->end(), job.pid()) == members->end();
    if (members->empty() && report.direct_child_exited) return report;
    if (platform::clock().now() >= deadline) {
      return common::fail(std::string("windows_process_job_cleanup_unproven:direct_exited=") +
                          (report.direct_child_exited ? "true" : "false") + ":survivors=" + id_list(*members));
    }
    platform::clock().sleep_for(kJobPoll);
  }
}

common::Result<void> reclaim_operation_process(std::uint32_t process_id, std::string_view start_identity) {
  auto live = runtime::read_process_start_identity(process_id);
  if (!live) return common::ok();
  if (*live == start_identity) return common::fail("native_operation_process_reclaim_unsupported");
  return common::fail("native_operation_process_identity_mismatch");
}

}  // namespace quillory::native
