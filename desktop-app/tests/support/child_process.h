#pragma once
// Starting, killing and reaping a child process from a test (posix_spawn, kill, waitpid).
// Test support only: the one place where test code may call the system directly.

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace quillory::test_support {

class ChildProcess {
 public:
  // Starts `program` with `arguments` (argv[1...]) and the test's environment plus `extra_environment`
  // ("NAME=value" entries). An invalid child (pid() < 0) when the system refuses.
  static ChildProcess spawn(const std::string& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& extra_environment) {
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text(extra_environment);
    for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    ChildProcess child;
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0) child.pid_ = pid;
    return child;
  }

  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      kill_hard();
      wait();
    }
  }

  [[nodiscard]] int pid() const { return pid_; }
  // SIGKILL: the child gets no chance to tidy up.
  void kill_hard() const {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  // Reaps the child; its exit code, 128 + the signal that ended it, or -1.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t reaped;
    do {
      reaped = ::waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    pid_ = -1;
    if (reaped < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }

 private:
  int pid_ = -1;
};

}  // namespace quillory::test_support
