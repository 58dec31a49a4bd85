#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace quillory::platform {

namespace {

constexpr int kIoPriorityWhoProcess = 1;  // IOPRIO_WHO_PROCESS: a thread id names one thread
constexpr int kIoPriorityClassShift = 13;
constexpr int kIoPriorityClassIdle = 3;

pid_t own_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

SysResult<int> read_nice(pid_t tid) {
  errno = 0;
  const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (value == -1 && errno != 0) return std::unexpected(SystemError{errno});
  return value;
}

}  // namespace

SysResult<ThreadPriorityState> enter_thread_background_mode() {
  const pid_t tid = own_thread_id();
  auto nice = read_nice(tid);
  if (!nice) return std::unexpected(nice.error());
  const long io = ::syscall(SYS_ioprio_get, kIoPriorityWhoProcess, tid);
  if (io == -1) return std::unexpected(SystemError{errno});
  ThreadPriorityState previous{*nice, static_cast<int>(io)};
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19) != 0) return std::unexpected(SystemError{errno});
  // The I/O class is a refinement; a system without it still runs the thread at low priority.
  (void)::syscall(SYS_ioprio_set, kIoPriorityWhoProcess, tid, kIoPriorityClassIdle << kIoPriorityClassShift);
  return previous;
}

SysResult<void> leave_thread_background_mode(const ThreadPriorityState& previous) {
  const pid_t tid = own_thread_id();
  (void)::syscall(SYS_ioprio_set, kIoPriorityWhoProcess, tid, previous.io_priority);
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), previous.nice) != 0) {
    return std::unexpected(SystemError{errno});
  }
  return {};
}

int current_thread_nice() {
  auto nice = read_nice(own_thread_id());
  return nice ? *nice : 0;
}

}  // namespace quillory::platform
