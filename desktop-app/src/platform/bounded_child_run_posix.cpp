#include "platform/bounded_child_run.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_process.h"
#include "platform/clock.h"

namespace quillory::platform {

namespace {

// Reads whatever is ready on `fd` into `into`; false once the stream has closed or failed.
bool drain_ready(UniqueFd& fd, std::string& into) {
  char buffer[8192];
  ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
  if (got > 0) {
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  fd.reset();
  return false;
}

}  // namespace

SysResult<BoundedChildEnd> run_child_bounded(const BoundedChildRun& run) {
  ChildSpec spec;
  spec.program = run.program;
  spec.arguments = run.arguments;
  spec.working_folder = run.working_folder;
  spec.input = ChildStream::null_device;
  spec.output = ChildStream::pipe;
  spec.error_output = ChildStream::pipe;
  spec.own_process_group = true;
  auto started = ChildProcess::start(spec);
  if (!started) return std::unexpected(started.error());
  ChildProcess& child = *started;
  UniqueFd out = child.take_output();
  UniqueFd err = child.take_error_output();
  BoundedChildEnd end;
  const auto deadline = clock().now() + run.limit;
  while (out || err) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock().now());
    if (left.count() <= 0) {
      end.timed_out = true;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    int out_index = -1;
    int err_index = -1;
    if (out) {
      out_index = static_cast<int>(count);
      fds[count++] = pollfd{out.get(), POLLIN, 0};
    }
    if (err) {
      err_index = static_cast<int>(count);
      fds[count++] = pollfd{err.get(), POLLIN, 0};
    }
    int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_system_error());
    }
    if (out_index >= 0 && fds[out_index].revents != 0) drain_ready(out, end.output);
    if (err_index >= 0 && fds[err_index].revents != 0) drain_ready(err, end.error_output);
  }
  if (!end.timed_out) {
    // The streams closed; the child may still linger a moment before it ends.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock().now());
    auto ended = child.wait_for_end(std::max(left, std::chrono::milliseconds(0)));
    if (!ended || !*ended) end.timed_out = true;
  }
  if (end.timed_out) (void)child.signal_group(ChildSignal::kill);
  auto reaped = child.reap();
  if (!reaped) return std::unexpected(reaped.error());
  end.exit_code = reaped->exit_code;
  end.signalled = reaped->signalled;
  return end;
}

}  // namespace quillory::platform
