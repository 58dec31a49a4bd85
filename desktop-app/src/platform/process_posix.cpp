#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/detail/spawn_parts.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace quillory::platform {

namespace {

std::unexpected<SystemError> error_now() { return std::unexpected(last_system_error()); }

std::string read_whole_proc_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_executable_file(const std::string& path) {
  struct stat facts{};
  return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

using detail::c_strings;
using detail::FileActions;
using detail::SpawnAttributes;

SysResult<ChildExit> wait_for_child(pid_t pid, ChildExit exit) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) break;
    if (errno != EINTR) return error_now();
  }
  if (WIFEXITED(status)) {
    exit.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.exit_code = 128 + WTERMSIG(status);
    exit.signalled = true;
  }
  return exit;
}

// Feeds `input` to `to_child` and collects `from_child` until both are done.
void pump(UniqueFd to_child, const std::string& input, UniqueFd from_child, std::string& collected) {
  std::size_t written = 0;
  if (to_child && input.empty()) to_child.reset();
  if (to_child) ::fcntl(to_child.get(), F_SETFL, ::fcntl(to_child.get(), F_GETFL) | O_NONBLOCK);
  char buffer[8192];
  while (to_child || from_child) {
    pollfd fds[2];
    int count = 0;
    int write_index = -1;
    int read_index = -1;
    if (to_child) {
      write_index = count;
      fds[count++] = pollfd{to_child.get(), POLLOUT, 0};
    }
    if (from_child) {
      read_index = count;
      fds[count++] = pollfd{from_child.get(), POLLIN, 0};
    }
    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (write_index >= 0 && fds[write_index].revents != 0) {
      ssize_t sent = ::write(to_child.get(), input.data() + written, input.size() - written);
      if (sent > 0) written += static_cast<std::size_t>(sent);
      if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) to_child.reset();
    }
    if (read_index >= 0 && fds[read_index].revents != 0) {
      ssize_t got = ::read(from_child.get(), buffer, sizeof buffer);
      if (got > 0) {
        collected.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        from_child.reset();
      }
    }
  }
}

}  // namespace

void ignore_broken_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }

SysResult<std::string> current_executable_path() {
  std::string buffer(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length < 0) return error_now();
  if (static_cast<std::size_t>(length) >= buffer.size()) return std::unexpected(SystemError{ENAMETOOLONG});
  buffer.resize(static_cast<std::size_t>(length));
  // A replaced or deleted executable still runs; its old name is no longer the program.
  if (buffer.ends_with(" (deleted)")) return std::unexpected(SystemError{ENOENT});
  return buffer;
}

SysResult<std::uint64_t> process_start_ticks(std::int32_t pid) {
  if (pid <= 0) return std::unexpected(SystemError{ESRCH});
  std::string text = read_whole_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (text.empty()) return std::unexpected(SystemError{ENOENT});
  // The command name (field 2) may hold spaces and parentheses; the fields after it start
  // after its last ')'.
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::unexpected(SystemError{EIO});
  std::size_t position = close + 1;
  // Field 3 is the first after the name; the start time is field 22.
  for (int field = 3; field < 22; ++field) {
    position = text.find(' ', position + 1);
    if (position == std::string::npos) return std::unexpected(SystemError{EIO});
  }
  std::size_t begin = position + 1;
  std::size_t end = text.find(' ', begin);
  std::string digits = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::unexpected(SystemError{EIO});
  }
  return std::stoull(digits);
}

std::vector<std::string> process_arguments() {
  std::string text = read_whole_proc_file("/proc/self/cmdline");
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<std::string> environment_value(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

SysResult<void> set_environment_value(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) return error_now();
  return {};
}

SysResult<void> remove_environment_value(const std::string& name) {
  if (::unsetenv(name.c_str()) != 0) return error_now();
  return {};
}

std::optional<std::string> find_program_on_path(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return is_executable_file(path) ? std::optional(path) : std::nullopt;
  }
  const char* search = std::getenv("PATH");
  std::string_view folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    std::size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    if (!folder.empty()) {
      std::string candidate = std::string(folder) + "/" + std::string(name);
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

SysResult<ChildExit> run_child(const ChildRun& run) {
  std::optional<std::string> program = find_program_on_path(run.program);
  if (!program) return std::unexpected(SystemError{ENOENT});
  FileActions actions;
  UniqueFd input_write;
  UniqueFd output_read;
  std::optional<PipeEnds> input_pipe;
  std::optional<PipeEnds> output_pipe;
  if (run.input == ChildInput::null_device) {
    ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  } else if (run.input == ChildInput::text) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    input_pipe = std::move(*made);
    ::posix_spawn_file_actions_adddup2(actions.get(), input_pipe->read_end.get(), 0);
  }
  if (run.output == ChildOutputMode::null_device) {
    ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  } else if (run.output == ChildOutputMode::capture) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    output_pipe = std::move(*made);
    ::posix_spawn_file_actions_adddup2(actions.get(), output_pipe->write_end.get(), 1);
  }
  if (run.error_output == ChildOutputMode::null_device) {
    ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> argv_text{*program};
  argv_text.insert(argv_text.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv = c_strings(argv_text);
  SpawnAttributes attributes;
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, program->c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (spawned != 0) return std::unexpected(SystemError{spawned});
  // The child holds its own copies now; the parent keeps only its ends.
  if (input_pipe) {
    input_pipe->read_end.reset();
    input_write = std::move(input_pipe->write_end);
  }
  if (output_pipe) {
    output_pipe->write_end.reset();
    output_read = std::move(output_pipe->read_end);
  }
  ChildExit exit;
  pump(std::move(input_write), run.input_text, std::move(output_read), exit.output);
  return wait_for_child(pid, std::move(exit));
}

SysResult<void> start_detached_child(const std::string& program, const std::vector<std::string>& arguments) {
  std::optional<std::string> found = find_program_on_path(program);
  if (!found) return std::unexpected(SystemError{ENOENT});
  std::vector<std::string> argv_text{*found};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = c_strings(argv_text);
  // Everything the children need is prepared before the fork; between fork and exec only
  // async-signal-safe calls are made.
  pid_t middle = ::fork();
  if (middle < 0) return error_now();
  if (middle == 0) {
    ::setsid();
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
    }
    struct sigaction defaults{};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaults, nullptr);
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    pid_t child = ::fork();
    if (child == 0) {
      ::execve(argv[0], argv.data(), environ);
      ::_exit(127);
    }
    ::_exit(child < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return error_now();
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(SystemError{EAGAIN});
  return {};
}

void exit_process_now(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace quillory::platform
