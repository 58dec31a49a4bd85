#pragma once
// This process and the child processes it starts: its executable, arguments, environment and
// start time, and children run to their end. Children are started with the default SIGPIPE
// action and an empty signal mask, whatever this process has set for itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

namespace quillory::platform {

// SIGPIPE is ignored from here on: a write to a pipe or socket whose reader is gone fails with
// EPIPE instead of ending the process.
void ignore_broken_pipe_signal();

// The running executable as the kernel reports it (/proc/self/exe: absolute, links resolved);
// not_found when that file was removed or replaced since the program started.
SysResult<std::string> current_executable_path();

// The start time of process `pid` in clock ticks after boot (field 22 of /proc/<pid>/stat): with
// the pid it names one process for the life of the system, the Linux form of a creation time.
SysResult<std::uint64_t> process_start_ticks(std::int32_t pid);

// The process's command line (program first) as it was given, read from /proc/self/cmdline.
std::vector<std::string> process_arguments();

// The environment variable's value; nullopt when it is not set (an empty value is returned as "").
std::optional<std::string> environment_value(std::string_view name);
// The whole environment of this process as "NAME=value" entries.
std::vector<std::string> environment_entries();
SysResult<void> set_environment_value(const std::string& name, const std::string& value);
SysResult<void> remove_environment_value(const std::string& name);

// The absolute path of `name` found on PATH (a name holding '/' is taken as given); nullopt when
// there is no such executable file.
std::optional<std::string> find_program_on_path(std::string_view name);

enum class ChildInput { null_device, inherit, text };
enum class ChildOutputMode { null_device, inherit, capture };

struct ChildRun {
  std::string program;                   // absolute path, or a name looked up on PATH
  std::vector<std::string> arguments;    // argv[1...]
  ChildInput input = ChildInput::inherit;
  std::string input_text;                // written to the child's standard input for ChildInput::text
  ChildOutputMode output = ChildOutputMode::inherit;
  ChildOutputMode error_output = ChildOutputMode::inherit;  // capture is treated as inherit
};

struct ChildExit {
  int exit_code = 0;          // the exit status, or 128 + the signal that ended the child
  bool signalled = false;
  std::string output;         // the captured standard output
};

// Starts the child, feeds and reads its streams, and waits for it to end.
SysResult<ChildExit> run_child(const ChildRun& run);

// Starts `program` with `arguments` fully detached (its own session, standard streams on the
// null device) and does not wait for it; nothing is left to reap.
SysResult<void> start_detached_child(const std::string& program, const std::vector<std::string>& arguments);

// Ends the process at once with `code` after flushing the standard streams; no destructor,
// at-exit handler or other thread runs any further.
[[noreturn]] void exit_process_now(int code);

}  // namespace quillory::platform
