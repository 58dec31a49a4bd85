#pragma once
// Running a child to its end within a time limit, its standard output and error collected.
// The child leads a process group of its own; when the limit passes the whole group is killed
// and reaped, so nothing it started is left running.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace quillory::platform {

struct BoundedChildRun {
  std::string program;                         // absolute path, or a name looked up on PATH
  std::vector<std::string> arguments;          // argv[1...]
  std::optional<std::string> working_folder;   // nullopt: this process's current folder
  std::chrono::milliseconds limit{30000};      // real time from the start to the end
};

struct BoundedChildEnd {
  int exit_code = 0;        // the exit status, or 128 + the signal that ended the child
  bool signalled = false;
  bool timed_out = false;   // the limit passed and the group was killed
  std::string output;
  std::string error_output;
};

// Starts the child (standard input on the null device), collects both output streams until they
// close or the limit passes, and reaps it. Errors: the start's (ENOENT for a missing program).
SysResult<BoundedChildEnd> run_child_bounded(const BoundedChildRun& run);

}  // namespace quillory::platform
