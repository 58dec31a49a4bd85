#pragma once
// File operations on descriptors. Every call retries EINTR (except where stated) and sets
// O_CLOEXEC. Names are single components opened beneath a held folder descriptor, which is
// the Linux counterpart of a handle-relative open. Windows share modes have no counterpart
// here: callers re-check identity and link counts instead.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::platform {

enum class Access { path_only, read, write, read_write };
enum class Disposition { open_existing, create_new, open_or_create, truncate_existing };
// plain_file: a regular file only; a FIFO, device or socket is refused with not_supported (a
// read of one could block start-up or never end), a folder with is_a_directory.
enum class EntryKind { any, directory, non_directory, plain_file };

struct OpenOptions {
  Access access = Access::read;
  Disposition disposition = Disposition::open_existing;
  EntryKind kind = EntryKind::any;
  std::uint32_t mode = 0600;        // for creates (the umask still applies)
  bool follow_final_link = false;   // default: a final link is opened as itself (path_only) or refused
  bool no_block_probe = true;       // read open: O_NONBLOCK during the open, cleared after, so a FIFO never blocks
  bool append = false;
  bool same_volume_only = false;    // refuse to cross a mount point (cross_device)
};

// Opens exactly ONE component `name` beneath dirfd (openat2 with RESOLVE_BENEATH,
// RESOLVE_NO_SYMLINKS, RESOLVE_NO_MAGICLINKS and O_NOFOLLOW; openat + O_NOFOLLOW where openat2
// is refused). "", ".", "..", names holding '/' or NUL are refused with invalid_argument before any
// call. A final symlink opened without path_only, or where a folder is asked for, is
// link_refused; create_new never follows or replaces anything, a dangling link included (exists).
SysResult<UniqueFd> open_beneath(int dirfd, std::string_view name, const OpenOptions& options);
// An O_PATH|O_DIRECTORY descriptor of an absolute folder path (e.g. "/" or a configured root).
SysResult<UniqueFd> open_absolute_directory(std::string_view absolute_path);
SysResult<void> make_directory_beneath(int dirfd, std::string_view name, std::uint32_t mode);
// unlinkat of one name; `directory` removes an empty folder (AT_REMOVEDIR).
SysResult<void> remove_beneath(int dirfd, std::string_view name, bool directory);
// renameat2; with no_replace an existing target fails with `exists`. Where the file system
// refuses RENAME_NOREPLACE, a hard link + unlink gives the same promise (files only).
SysResult<void> rename_beneath(int from_dirfd, std::string_view from_name, int to_dirfd,
                               std::string_view to_name, bool no_replace);
// Gives the open file `fd` a new name beneath dirfd (linkat through /proc/self/fd/N); never replaces.
SysResult<void> link_fd_beneath(int fd, int dirfd, std::string_view name);

SysResult<std::size_t> read_some(int fd, std::span<std::byte> into);  // 0 = end of file
// Waits up to `timeout` for `fd` to be readable (data, end of file or a hang-up); false when
// the time passed first.
SysResult<bool> wait_readable(int fd, std::chrono::milliseconds timeout);
SysResult<std::size_t> read_some_at(int fd, std::span<std::byte> into, std::uint64_t offset);
SysResult<std::size_t> write_some(int fd, std::span<const std::byte> from);  // may be short
// Writes everything, looping over short writes; a write that accepts 0 bytes is an error (EIO).
SysResult<void> write_all(int fd, std::span<const std::byte> from);
// Writes everything at `offset` (pwrite), leaving the file position alone; same rules.
SysResult<void> write_all_at(int fd, std::span<const std::byte> from, std::uint64_t offset);
SysResult<void> truncate_fd(int fd, std::uint64_t size);
// lseek; whence 0 = from start, 1 = from current, 2 = from end. Returns the new offset.
SysResult<std::uint64_t> seek_fd(int fd, std::int64_t offset, int whence_0_set_1_cur_2_end);

// fsync (the FlushFileBuffers of files and folders). Only EINTR is retried: after EIO or
// ENOSPC a second fsync may succeed although data was dropped. EINVAL/EROFS (an object that
// cannot be flushed) count as done.
SysResult<void> sync_fd(int fd);
SysResult<void> sync_data_fd(int fd);  // fdatasync, same rules

// fchmod of the permission bits (07777); an O_PATH fd is changed through /proc/self/fd/N.
SysResult<void> set_mode_fd(int fd, std::uint32_t mode);
// The path the kernel holds for fd (readlink /proc/self/fd/N); a deleted file is not_found.
SysResult<std::string> final_path(int fd);
// A new descriptor of the same open object with the given access (through /proc/self/fd/N,
// so no other link is followed). A symlink held as O_PATH cannot be reopened (link_refused).
SysResult<UniqueFd> reopen_fd(int fd, Access access);
SysResult<UniqueFd> duplicate_fd(int fd);  // F_DUPFD_CLOEXEC
std::uint32_t current_user_id();           // geteuid
// The process's current folder as an absolute path (getcwd); not_found when it was removed
// or lies outside the process's root.
SysResult<std::string> current_directory();

// True when `name` is one addressable component (not "", ".", "..", no '/' and no NUL).
bool is_single_component(std::string_view name);

}  // namespace quillory::platform
