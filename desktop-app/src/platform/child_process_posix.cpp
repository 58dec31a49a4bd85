#include "platform/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "platform/detail/fault_check.h"
#include "platform/detail/posix_call.h"
#include "platform/detail/spawn_parts.h"
#include "platform/process.h"
#include "platform/thread_name.h"

extern char** environ;

namespace quillory::platform {

namespace {

// Signals the whole process group of the pidfd's process (Linux 6.9 and later).
constexpr unsigned int kSignalProcessGroup = 1U << 2;

std::unexpected<SystemError> fail(int code) { return std::unexpected(SystemError{code}); }

int signal_number(ChildSignal which) {
  switch (which) {
    case ChildSignal::terminate:
      return SIGTERM;
    case ChildSignal::kill:
      return SIGKILL;
    case ChildSignal::interrupt:
      return SIGINT;
  }
  return SIGKILL;
}

int send_through_pidfd(int pidfd, int signal, unsigned int flags) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, flags));
}

using detail::c_strings;
using detail::FileActions;
using detail::SpawnAttributes;

// Sets up one of the child's standard streams; for a pipe, `parent_end` receives this side.
SysResult<void> arrange_stream(FileActions& actions, int target, ChildStream mode, bool child_reads,
                               UniqueFd& parent_end, UniqueFd& child_end) {
  switch (mode) {
    case ChildStream::inherit:
      return {};
    case ChildStream::null_device:
      ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
      return {};
    case ChildStream::pipe: {
      auto ends = make_pipe();
      if (!ends) return std::unexpected(ends.error());
      if (child_reads) {
        child_end = std::move(ends->read_end);
        parent_end = std::move(ends->write_end);
      } else {
        child_end = std::move(ends->write_end);
        parent_end = std::move(ends->read_end);
      }
      ::posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), target);
      return {};
    }
  }
  return {};
}

// The processes of group `group` that run (zombies, which only wait to be reaped by whoever
// inherited them, do not count); stops at the first when `first_only`.
SysResult<std::vector<std::uint32_t>> running_group_members(pid_t group, bool first_only) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return fail(errno);
  std::vector<std::uint32_t> members;
  while (!(first_only && !members.empty())) {
    const dirent* entry = ::readdir(proc);
    if (entry == nullptr) break;
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0) continue;
    buffer[got] = '\0';
    // After the command name: " <state> <ppid> <pgrp> ..."
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr) continue;
    char state = 0;
    long parent = 0;
    long member_group = 0;
    if (std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &member_group) != 3) continue;
    if (member_group == group && state != 'Z' && state != 'X') {
      members.push_back(static_cast<std::uint32_t>(std::strtoul(entry->d_name, nullptr, 10)));
    }
  }
  ::closedir(proc);
  return members;
}

// True when a process of group `group` runs; when /proc cannot be read, the group is taken to
// be still there.
bool group_has_running_member(pid_t group) {
  auto members = running_group_members(group, true);
  return !members || !members->empty();
}

// The one thread that forks gated children. A child asks to be killed when the thread that
// forked it ends, so that thread must live as long as the process.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner();  // never destroyed: its thread runs to the end
    return *spawner;
  }

  void run(std::function<void()> task) {
    std::packaged_task<void()> job(std::move(task));
    auto done = job.get_future();
    {
      std::lock_guard guard(mutex_);
      if (!started_) {
        std::thread([this] { loop(); }).detach();
        started_ = true;
      }
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    done.wait();
  }

 private:
  void loop() {
    (void)set_current_thread_name("quillory-spawner");
    for (;;) {
      std::packaged_task<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> jobs_;
  bool started_ = false;
};

// The child's side of a gated start; only calls that are safe after fork in a threaded program.
[[noreturn]] void run_gated_child(pid_t parent, const int streams[3], const ChildStream modes[3],
                                  const char* working_folder, int gate, int gate_write, int report,
                                  int report_read, int executable, char* const* argv, char* const* envp) {
  // Without the parent's ends, a gate the parent closes unopened reads as end of file here.
  ::close(gate_write);
  ::close(report_read);
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the line above took effect.
  if (::getppid() != parent) ::_exit(126);
  for (int target = 0; target < 3; ++target) {
    if (modes[target] == ChildStream::inherit) continue;
    int source = streams[target];
    if (modes[target] == ChildStream::null_device) {
      source = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
      if (source < 0) ::_exit(124);
    }
    if (::dup2(source, target) < 0) ::_exit(124);
  }
  if (working_folder != nullptr && ::chdir(working_folder) != 0) ::_exit(124);
  char open_byte = 0;
  ssize_t got = -1;
  do {
    got = ::read(gate, &open_byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) ::_exit(125);  // the gate was closed without opening: never run the file
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &defaults, nullptr);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ::syscall(SYS_execveat, executable, "", argv, envp, AT_EMPTY_PATH);
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

SysResult<PipeEnds> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(errno);
  return PipeEnds{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

bool broken_pipe_signal_ignored() {
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) != 0) return false;
  return current.sa_handler == SIG_IGN;
}

ChildProcess::ChildProcess(std::uint32_t pid, UniqueFd pidfd, bool own_group)
    : pid_(pid), pidfd_(std::move(pidfd)), own_group_(own_group) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      pidfd_(std::move(other.pidfd_)),
      own_group_(other.own_group_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_output_(std::move(other.error_output_)),
      gate_(std::move(other.gate_)),
      exec_report_(std::move(other.exec_report_)) {
  std::lock_guard guard(other.mutex_);
  end_ = std::exchange(other.end_, std::nullopt);
}

ChildProcess::~ChildProcess() {
  if (!pidfd_) return;
  if (end().has_value() && !own_group_) return;
  // Like closing a kill-on-close job: whatever of the group is left goes with the child.
  if (own_group_) (void)signal_group(ChildSignal::kill);
  if (!end().has_value()) {
    (void)signal(ChildSignal::kill);
    (void)reap();
  }
}

SysResult<ChildProcess> ChildProcess::start(const ChildSpec& spec) {
  std::optional<std::string> program = find_program_on_path(spec.program);
  if (!program) return fail(ENOENT);

  FileActions actions;
  UniqueFd input_parent, input_child, output_parent, output_child, error_parent, error_child;
  if (auto done = arrange_stream(actions, 0, spec.input, true, input_parent, input_child); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = arrange_stream(actions, 1, spec.output, false, output_parent, output_child); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = arrange_stream(actions, 2, spec.error_output, false, error_parent, error_child); !done) {
    return std::unexpected(done.error());
  }
  if (spec.working_folder) {
    ::posix_spawn_file_actions_addchdir_np(actions.get(), spec.working_folder->c_str());
  }

  std::vector<std::string> argv_text{*program};
  argv_text.insert(argv_text.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv = c_strings(argv_text);
  std::vector<std::string> env_text;
  std::vector<char*> envp;
  char** env = environ;
  if (spec.environment) {
    env_text = *spec.environment;
    envp = c_strings(env_text);
    env = envp.data();
  }

  SpawnAttributes attributes(spec.own_process_group);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program->c_str(), actions.get(), attributes.get(), argv.data(), env);
  if (spawned != 0) return fail(spawned);

  // Nobody but this process can reap the child, so its number still names it here.
  const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  if (pidfd == -1) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(error);
  }
  if (spec.nice_increment != 0) {
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), own + spec.nice_increment);
  }
  ChildProcess child(static_cast<std::uint32_t>(pid), UniqueFd(static_cast<int>(pidfd)), spec.own_process_group);
  child.input_ = std::move(input_parent);
  child.output_ = std::move(output_parent);
  child.error_output_ = std::move(error_parent);
  // The child's ends close here: the parent keeps only its own, so end of file arrives when
  // the child (and whatever it passed its ends on to) is done.
  return child;
}

SysResult<ChildProcess> ChildProcess::start_gated(const ChildSpec& spec, int executable_fd) {
  FileActions unused;
  UniqueFd parents[3], children[3];
  const ChildStream modes[3] = {spec.input, spec.output, spec.error_output};
  for (int target = 0; target < 3; ++target) {
    if (modes[target] != ChildStream::pipe) continue;
    if (auto done = arrange_stream(unused, target, modes[target], target == 0, parents[target], children[target]);
        !done) {
      return std::unexpected(done.error());
    }
  }
  // The gate is a socket pair so that opening it for a child that already ended is an EPIPE
  // error (MSG_NOSIGNAL), never a SIGPIPE to this process.
  int gate_ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate_ends) != 0) return fail(errno);
  std::optional<PipeEnds> gate(PipeEnds{UniqueFd(gate_ends[0]), UniqueFd(gate_ends[1])});
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());

  std::vector<std::string> argv_text{spec.program};
  argv_text.insert(argv_text.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv = c_strings(argv_text);
  std::vector<std::string> env_text;
  std::vector<char*> envp;
  char** env = environ;
  if (spec.environment) {
    env_text = *spec.environment;
    envp = c_strings(env_text);
    env = envp.data();
  }
  const int streams[3] = {children[0].get(), children[1].get(), children[2].get()};
  const char* folder = spec.working_folder ? spec.working_folder->c_str() : nullptr;
  const pid_t parent = ::getpid();

  pid_t pid = -1;
  int fork_error = 0;
  Spawner::instance().run([&] {
    pid = ::fork();
    if (pid == 0) {
      run_gated_child(parent, streams, modes, folder, gate->read_end.get(), gate->write_end.get(),
                      report->write_end.get(), report->read_end.get(), executable_fd, argv.data(), env);
    }
    if (pid < 0) fork_error = errno;
  });
  if (pid < 0) return fail(fork_error);

  const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  if (pidfd == -1) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(error);
  }
  ChildProcess child(static_cast<std::uint32_t>(pid), UniqueFd(static_cast<int>(pidfd)), true);
  child.input_ = std::move(parents[0]);
  child.output_ = std::move(parents[1]);
  child.error_output_ = std::move(parents[2]);
  child.gate_ = std::move(gate->write_end);
  child.exec_report_ = std::move(report->read_end);
  return child;
}

SysResult<void> ChildProcess::open_gate() {
  if (!gate_ || !exec_report_) return fail(EINVAL);
  const char open_byte = 1;
  ssize_t written = -1;
  do {
    written = ::send(gate_.get(), &open_byte, 1, MSG_NOSIGNAL);
  } while (written < 0 && errno == EINTR);
  const int write_error = errno;
  gate_.reset();
  if (written != 1) {
    exec_report_.reset();
    return fail(write_error == 0 ? EIO : write_error);
  }
  int error = 0;
  std::size_t got = 0;
  while (got < sizeof error) {
    const ssize_t read = ::read(exec_report_.get(), reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  exec_report_.reset();
  // End of file with nothing said: the report pipe closed with the exec.
  if (got == 0) return {};
  return fail(got == sizeof error && error != 0 ? error : EIO);
}

void ChildProcess::give_up() {
  gate_.reset();
  exec_report_.reset();
  (void)signal_group(ChildSignal::kill);
  (void)signal(ChildSignal::kill);
  (void)wait_for_end(std::chrono::seconds(5));
  (void)try_reap();
}

UniqueFd ChildProcess::take_input() { return std::move(input_); }
UniqueFd ChildProcess::take_output() { return std::move(output_); }
UniqueFd ChildProcess::take_error_output() { return std::move(error_output_); }

SysResult<void> ChildProcess::signal(ChildSignal which) {
  if (!pidfd_) return fail(ESRCH);
  if (auto fault = detail::take_fault(FaultPoint::signal)) return fail(*fault);
  if (send_through_pidfd(pidfd_.get(), signal_number(which), 0) != 0) return fail(errno);
  return {};
}

SysResult<void> ChildProcess::signal_group(ChildSignal which) {
  if (!pidfd_) return fail(ESRCH);
  if (auto fault = detail::take_fault(FaultPoint::signal)) return fail(*fault);
  if (!own_group_) return signal(which);
  const int number = signal_number(which);
  if (send_through_pidfd(pidfd_.get(), number, kSignalProcessGroup) == 0) return {};
  if (errno != EINVAL) return fail(errno);
  // Older kernels: the group's number is only safe to use while the unreaped child holds it.
  std::lock_guard guard(mutex_);
  if (end_) return fail(ESRCH);
  if (::kill(-static_cast<pid_t>(pid_), number) != 0) return fail(errno);
  return {};
}

SysResult<std::vector<std::uint32_t>> ChildProcess::group_members() {
  if (!pidfd_ || !own_group_) return fail(EINVAL);
  // As for group_alive: only while the number still stands for this group are the members
  // found under it this group's.
  if (send_through_pidfd(pidfd_.get(), 0, kSignalProcessGroup) == 0 || errno == EPERM) {
    return running_group_members(static_cast<pid_t>(pid_), false);
  }
  if (errno != EINVAL) return std::vector<std::uint32_t>{};
  {
    std::lock_guard guard(mutex_);
    if (end_) {
      if (::kill(-static_cast<pid_t>(pid_), 0) != 0 && errno != EPERM) return std::vector<std::uint32_t>{};
    }
  }
  return running_group_members(static_cast<pid_t>(pid_), false);
}

bool ChildProcess::group_alive() {
  if (!pidfd_) return false;
  if (!own_group_) {
    std::lock_guard guard(mutex_);
    return !end_.has_value();
  }
  // The pidfd tells whether the group's number still stands for this group; while it does, no
  // other group can have it, so the members found under it are this group's.
  if (send_through_pidfd(pidfd_.get(), 0, kSignalProcessGroup) == 0 || errno == EPERM) {
    return group_has_running_member(static_cast<pid_t>(pid_));
  }
  if (errno != EINVAL) return false;
  std::lock_guard guard(mutex_);
  if (end_) return false;
  if (::kill(-static_cast<pid_t>(pid_), 0) != 0 && errno != EPERM) return false;
  return group_has_running_member(static_cast<pid_t>(pid_));
}

SysResult<bool> ChildProcess::has_ended() { return wait_for_end(std::chrono::milliseconds(0)); }

SysResult<bool> ChildProcess::wait_for_end(std::chrono::milliseconds timeout) {
  if (!pidfd_) return fail(ESRCH);
  {
    std::lock_guard guard(mutex_);
    if (end_) return true;
  }
  const long long capped = std::min<long long>(timeout.count(), INT_MAX);
  struct pollfd entry {pidfd_.get(), POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(capped, 0)));
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return fail(errno);
  }
}

SysResult<std::optional<ChildEnd>> ChildProcess::try_reap() {
  if (!pidfd_) return fail(ESRCH);
  std::lock_guard guard(mutex_);
  if (end_) return end_;
  siginfo_t info{};
  for (;;) {
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) == 0) {
      break;
    }
    if (errno != EINTR) return fail(errno);
  }
  if (info.si_pid == 0) return std::optional<ChildEnd>();
  ChildEnd ended;
  if (info.si_code == CLD_EXITED) {
    ended.exit_code = info.si_status;
  } else {
    ended.exit_code = 128 + info.si_status;
    ended.signalled = true;
  }
  end_ = ended;
  return end_;
}

SysResult<ChildEnd> ChildProcess::reap() {
  for (;;) {
    auto reaped = try_reap();
    if (!reaped) return std::unexpected(reaped.error());
    if (*reaped) return **reaped;
    auto ended = wait_for_end(std::chrono::milliseconds(INT_MAX));
    if (!ended) return std::unexpected(ended.error());
  }
}

std::optional<ChildEnd> ChildProcess::end() const {
  std::lock_guard guard(mutex_);
  return end_;
}

}  // namespace quillory::platform
