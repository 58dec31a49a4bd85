#pragma once
// Opens, facts and folder creation by full path text, for the few operations that start from a
// path a user or the program named rather than from a held folder. Everything beneath a held
// folder uses open_beneath instead.

#include <cstdint>
#include <string_view>

#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::platform {

struct PathOpenOptions {
  Access access = Access::read;
  // false: a link in the last place is refused (read access) or opened as itself (path_only);
  // links earlier in the path are always followed. true: every link is followed.
  bool follow_final_link = false;
};

// Opens an existing entry (file or folder) by path; a relative path starts at the current
// folder. A read open cannot block on a FIFO. Fault point: open (name = the whole path).
SysResult<UniqueFd> open_path(std::string_view path, const PathOpenOptions& options);

// Facts of the entry at `path` without following a link in the last place (lstat-like).
// Fault point: read_facts (name = the whole path).
SysResult<FileFacts> read_path_facts(std::string_view path);

// Creates one folder at `path` (its parent must exist; nothing is created on the way).
// Fault point: make_directory (name = the whole path).
SysResult<void> make_directory_at_path(std::string_view path, std::uint32_t mode);

}  // namespace quillory::platform
