#include "stage_host/hidden_child_run.h"

#include "platform/clock.h"

namespace quillory::stage_host {

namespace {

std::string kind_of(const platform::SystemError& error) {
  return std::string(platform::error_class_name(error.kind()));
}

void kill_and_reap(platform::ChildProcess& child) {
  (void)child.signal_group(platform::ChildSignal::kill);
  (void)child.reap();
}

}  // namespace

common::Result<void> run_hidden_child_bounded(platform::ChildSpec command, const std::string& working_folder,
                                              std::chrono::milliseconds limit) {
  command.working_folder = working_folder;
  command.input = platform::ChildStream::null_device;
  command.output = platform::ChildStream::null_device;
  command.error_output = platform::ChildStream::null_device;
  command.own_process_group = true;
  command.nice_increment = kHiddenChildNiceIncrement;
  auto started = platform::ChildProcess::start(command);
  if (!started) return common::fail("spawn_failed:" + kind_of(started.error()));
  platform::ChildProcess& child = *started;
  platform::Clock& clock = platform::clock();
  const auto deadline = clock.now() + limit;
  for (;;) {
    auto ended = child.has_ended();
    if (!ended) {
      kill_and_reap(child);
      return common::fail("wait_failed:" + kind_of(ended.error()));
    }
    if (*ended) break;
    if (clock.now() >= deadline) {
      kill_and_reap(child);
      return common::fail("timed_out");
    }
    clock.sleep_for(kHiddenChildPoll);
  }
  auto end = child.reap();
  if (!end) return common::fail("wait_failed:" + kind_of(end.error()));
  // Whatever the child left in its group is not wanted once the run is over.
  (void)child.signal_group(platform::ChildSignal::kill);
  if (end->exit_code != 0) return common::fail("exit_" + std::to_string(end->exit_code));
  return common::ok();
}

}  // namespace quillory::stage_host
