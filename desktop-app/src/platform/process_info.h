#pragma once
// Facts about the running program's own image and about other processes, from /proc. The
// Windows image queries map here: the image mapping is the /proc/self/maps lines of the
// executable, and a process handle is a pidfd. A process that is not our child leaves no exit
// code anyone can read on this system. (The executable's path and process start times are in
// platform/process.h.)

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::platform {

std::uint32_t parent_process_id();  // getppid

// An O_PATH descriptor of the running image itself (/proc/self/exe), which follows the mapped
// file even after its name was removed or taken by another file.
SysResult<UniqueFd> open_current_executable_image();

// realpath(3): the absolute path with every link and "." / ".." resolved.
SysResult<std::string> canonicalize_path(std::string_view path);

// One line of /proc/self/maps.
struct MemoryMapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t offset = 0;
  std::uint64_t device = 0;  // makedev(major, minor) as printed
  std::uint64_t inode = 0;   // 0 for anonymous memory
  std::string permissions;   // "r-xp" ...
  std::string path;          // as printed, " (deleted)" kept; empty for anonymous memory
};
SysResult<std::vector<MemoryMapping>> read_own_memory_mappings();
// The program's entry point address (the auxiliary vector's AT_ENTRY).
std::uint64_t own_entry_point();

// A pidfd of process `pid` (ESRCH when it does not exist).
SysResult<UniqueFd> open_process(std::uint32_t pid);
// True when an error of open_process says that no such process exists.
bool is_no_such_process(const SystemError& error);
// True when the process behind `pidfd` has ended, without waiting.
SysResult<bool> process_has_ended(int pidfd);

// The path of the image process `pid` runs (readlink /proc/<pid>/exe; the kernel keeps the
// name the file was run under). ENOENT when the process has ended.
SysResult<std::string> process_image_path(std::uint32_t pid);

// The calling thread's id (gettid).
std::uint32_t current_thread_id();
// Whether thread `tid` of this process is running ('R' in /proc/self/task/<tid>/stat): true for
// running, false for any waiting state. The system's error when the state cannot be read.
SysResult<bool> own_thread_running(std::uint32_t tid);

// Milliseconds since the system booted (CLOCK_BOOTTIME).
SysResult<std::int64_t> system_uptime_ms();

}  // namespace quillory::platform
