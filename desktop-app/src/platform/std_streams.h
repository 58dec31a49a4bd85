#pragma once
// The process's standard-error stream: what it is connected to, and pointing it at a log file.
// A log file in use is marked by a shared flock held by every process that writes to it, so
// that rotation can tell whether another copy of the program still appends there (the Linux
// form of opening a file with no sharing to see whether anybody else holds it).

#include <string_view>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::platform {

enum class StreamKind {
  none,              // descriptor 2 is closed
  pipe,              // a pipe or a socket: somebody reads what is written
  terminal,          // a console
  character_device,  // another character device (the null device)
  regular_file,
  other,
};

StreamKind standard_error_kind();

// Opens `name` beneath `dirfd` for appending (created 0600 when missing) and takes a shared
// lock on it that lasts as long as any descriptor of this open file. Only a regular file is
// taken: a FIFO or device planted at the name is refused (not_supported) without blocking.
SysResult<UniqueFd> open_log_for_append(int dirfd, std::string_view name);

// True when another open file holds the log at `name` (its shared lock refuses an exclusive
// one); false when nobody does. A missing file is not_found.
SysResult<bool> log_file_in_use(int dirfd, std::string_view name);

// Makes descriptor 2 a copy of `fd`; the caller may close `fd` afterwards.
SysResult<void> replace_standard_error(int fd);

// Points descriptor 2 at the null device, letting go of whatever it held.
SysResult<void> detach_standard_error();

}  // namespace quillory::platform
