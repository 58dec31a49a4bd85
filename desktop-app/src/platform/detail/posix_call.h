#pragma once
// Shared pieces of the *_posix.cpp files: the EINTR retry loops (fault-aware and plain), the
// error a failed call left, /proc paths and the file type a mode names.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/detail/fault_check.h"
#include "platform/file_facts.h"
#include "platform/system_error.h"

namespace quillory::platform::detail {

// Calls `call` (a system call returning -1 with errno on failure) until it does not fail with
// EINTR. An armed fault stands in for one attempt, so an injected EINTR is retried like a
// real one. Returns the call's value or the error.
template <class Call>
auto retry_call(FaultPoint point, std::string_view name, std::string_view other_name, Call&& call)
    -> std::expected<decltype(call()), SystemError> {
  for (;;) {
    int error = 0;
    if (auto fault = take_fault(point, name, other_name)) {
      error = *fault;
    } else {
      auto value = call();
      if (value != -1) return value;
      error = errno;
    }
    if (error != EINTR) return std::unexpected(SystemError{error});
  }
}

// Same, for calls that have no fault point of their own.
template <class Call>
auto retry_call_unchecked(Call&& call) -> std::expected<decltype(call()), SystemError> {
  for (;;) {
    auto value = call();
    if (value != -1) return value;
    if (errno != EINTR) return std::unexpected(SystemError{errno});
  }
}

// Calls `call` (a system call returning a negative value with errno on failure) until it does
// not fail with EINTR. Returns the call's own value, errno kept for the caller.
template <class Call>
auto retry_eintr(Call&& call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

inline std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

inline std::unexpected<SystemError> fail_with(int code) { return std::unexpected(SystemError{code}); }
// The error the last failed call left in errno.
inline std::unexpected<SystemError> fail_with_last_error() { return std::unexpected(last_system_error()); }

// The file type of a stat or statx mode.
inline FileType file_type_of_mode(std::uint32_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return FileType::regular;
    case S_IFDIR: return FileType::directory;
    case S_IFLNK: return FileType::symlink;
    case S_IFIFO: return FileType::fifo;
    case S_IFSOCK: return FileType::socket;
    case S_IFCHR: return FileType::char_device;
    case S_IFBLK: return FileType::block_device;
    default: return FileType::unknown;
  }
}

}  // namespace quillory::platform::detail
