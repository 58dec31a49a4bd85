#pragma once
// A copy of the test process that runs one function and ends, for tests that must end work
// part-way with SIGKILL (a crash at an unknown point). Test support only: the one place where
// test code may call the system directly.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>

namespace quillory::test_support {

// Runs `work` in a forked copy of this process, which then ends with status 0 (or the status
// `work` gives by ending itself). -1 when the system refuses the fork.
inline pid_t fork_running(const std::function<void()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    work();
    ::_exit(0);
  }
  return pid;
}

// Sleeps for `delay` of real time.
inline void sleep_real(std::chrono::microseconds delay) {
  timespec time{static_cast<time_t>(delay.count() / 1000000), static_cast<long>((delay.count() % 1000000) * 1000)};
  while (::nanosleep(&time, &time) != 0 && errno == EINTR) {
  }
}

// Sends SIGKILL and reaps; true when the child had ended by the signal (not already by itself).
inline bool kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status);
}

// Waits for the child to end; its exit status, or -1 when it did not exit normally.
inline int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quillory::test_support
