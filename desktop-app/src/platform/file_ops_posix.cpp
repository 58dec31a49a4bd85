#include "platform/file_ops.h"

#include <fcntl.h>
#include <poll.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/detail/fault_check.h"
#include "platform/detail/file_ops_internal.h"
#include "platform/detail/posix_call.h"

namespace quillory::platform {

using detail::access_flags;
using detail::fail_with;
using detail::proc_fd_path;
using detail::retry_call;
using detail::retry_call_unchecked;

bool is_single_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

namespace {

// Set once the kernel has said it has no openat2; EPERM (a seccomp filter, or a real
// permission failure) falls back per call without being remembered.
std::atomic<bool> g_openat2_missing{false};

SysResult<struct stat> stat_fd(int fd) {
  struct stat st {};
  auto done = retry_call_unchecked([&] { return ::fstat(fd, &st); });
  if (!done) return std::unexpected(done.error());
  return st;
}

SysResult<void> clear_nonblock(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return fail_with(errno);
  if ((flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    return fail_with(errno);
  }
  return {};
}

SysResult<int> call_openat2(int dirfd, const std::string& name, int flags, std::uint32_t mode,
                            std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? (mode & 07777) : 0;
  how.resolve = resolve;
  return retry_call_unchecked([&] {
    return static_cast<int>(::syscall(SYS_openat2, dirfd, name.c_str(), &how, sizeof(how)));
  });
}

}  // namespace

namespace detail {

int access_flags(Access access) {
  switch (access) {
    case Access::path_only: return O_PATH;
    case Access::read: return O_RDONLY;
    case Access::write: return O_WRONLY;
    case Access::read_write: return O_RDWR;
  }
  return O_RDONLY;
}

void set_openat2_unavailable_for_tests(bool unavailable) {
  g_openat2_missing.store(unavailable, std::memory_order_relaxed);
}

SysResult<UniqueFd> open_beneath_unchecked(int dirfd, std::string_view name_view,
                                           const OpenOptions& options) {
  const bool creates = options.disposition == Disposition::create_new ||
                       options.disposition == Disposition::open_or_create;
  const bool path_only = options.access == Access::path_only;
  // An O_PATH descriptor cannot create or truncate, and a folder is never created by an open.
  if ((path_only && options.disposition != Disposition::open_existing) ||
      (creates && options.kind == EntryKind::directory)) {
    return fail_with(EINVAL);
  }

  int flags = access_flags(options.access) | O_CLOEXEC | O_NOFOLLOW;
  if (!path_only) flags |= O_NOCTTY;
  if (options.kind == EntryKind::directory) flags |= O_DIRECTORY;
  switch (options.disposition) {
    case Disposition::open_existing: break;
    case Disposition::create_new: flags |= O_CREAT | O_EXCL; break;
    case Disposition::open_or_create: flags |= O_CREAT; break;
    case Disposition::truncate_existing: flags |= O_TRUNC; break;
  }
  if (options.append && !path_only) flags |= O_APPEND;
  // A FIFO would block the open until a peer appears; opening non-blocking and clearing the
  // flag afterwards keeps the descriptor ordinary. An exclusive create can only answer a new
  // plain file, so it needs neither that nor the kind check below.
  const bool created_new = options.disposition == Disposition::create_new;
  const bool probe = (options.no_block_probe || options.kind == EntryKind::plain_file) && !path_only && !created_new;
  if (probe) flags |= O_NONBLOCK;

  const std::string name(name_view);
  std::uint64_t resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (!options.follow_final_link) resolve |= RESOLVE_NO_SYMLINKS;
  if (options.same_volume_only) resolve |= RESOLVE_NO_XDEV;

  bool fallback = g_openat2_missing.load(std::memory_order_relaxed);
  SysResult<int> opened = fail_with(ENOSYS);
  if (!fallback) {
    // Following the final link is still confined: RESOLVE_BENEATH refuses a target outside.
    const int openat2_flags = options.follow_final_link ? (flags & ~O_NOFOLLOW) : flags;
    opened = call_openat2(dirfd, name, openat2_flags, options.mode, resolve);
    if (!opened && opened.error().code == ENOSYS) {
      g_openat2_missing.store(true, std::memory_order_relaxed);
      fallback = true;
    } else if (!opened && opened.error().code == EPERM) {
      fallback = true;
    }
  }
  if (fallback) {
    // Without openat2 a followed link cannot be confined, so the final link is never followed.
    opened = retry_call_unchecked([&] {
      return ::openat(dirfd, name.c_str(), flags, static_cast<mode_t>(options.mode & 07777));
    });
  }
  if (!opened) {
    // O_DIRECTORY is checked before O_NOFOLLOW: a link where a folder was asked for reports
    // ENOTDIR, but to the caller it is a link (a linked folder in the middle of a path).
    struct stat st {};
    if (opened.error().code == ENOTDIR && options.kind == EntryKind::directory &&
        ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return fail_with(ELOOP);
    }
    return std::unexpected(opened.error());
  }
  UniqueFd fd(*opened);

  if (probe) {
    if (auto cleared = clear_nonblock(fd.get()); !cleared) return std::unexpected(cleared.error());
  }
  const bool needs_stat = (options.kind == EntryKind::non_directory && !created_new) ||
                          options.kind == EntryKind::plain_file ||
                          (fallback && (options.same_volume_only || (path_only && options.follow_final_link)));
  if (needs_stat) {
    auto st = stat_fd(fd.get());
    if (!st) return std::unexpected(st.error());
    if (options.kind != EntryKind::any && S_ISDIR(st->st_mode)) return fail_with(EISDIR);
    if (options.kind == EntryKind::plain_file && !S_ISREG(st->st_mode)) return fail_with(EOPNOTSUPP);
    if (fallback && path_only && options.follow_final_link && S_ISLNK(st->st_mode)) {
      return fail_with(ELOOP);
    }
    if (fallback && options.same_volume_only) {
      auto parent = stat_fd(dirfd);
      if (!parent) return std::unexpected(parent.error());
      if (parent->st_dev != st->st_dev) return fail_with(EXDEV);
    }
  }
  return fd;
}

SysResult<UniqueFd> reopen_unchecked(int fd, Access access, bool directory) {
  auto st = stat_fd(fd);
  if (!st) return std::unexpected(st.error());
  if (S_ISLNK(st->st_mode)) {
    // Opening the /proc entry of a held link would resolve the link's target; a path-only
    // copy of the link itself is all that can be given.
    if (access != Access::path_only) return fail_with(ELOOP);
    auto duplicated = retry_call_unchecked([&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
    if (!duplicated) return std::unexpected(duplicated.error());
    return UniqueFd(*duplicated);
  }
  if (directory && !S_ISDIR(st->st_mode)) return fail_with(ENOTDIR);
  int flags = access_flags(access) | O_CLOEXEC;
  if (directory) flags |= O_DIRECTORY;
  const bool probe = access != Access::path_only;
  if (probe) flags |= O_NONBLOCK | O_NOCTTY;
  const std::string path = proc_fd_path(fd);
  auto opened = retry_call_unchecked([&] { return ::open(path.c_str(), flags); });
  if (!opened) return std::unexpected(opened.error());
  UniqueFd result(*opened);
  if (probe) {
    if (auto cleared = clear_nonblock(result.get()); !cleared) return std::unexpected(cleared.error());
  }
  return result;
}

}  // namespace detail

SysResult<UniqueFd> open_beneath(int dirfd, std::string_view name, const OpenOptions& options) {
  if (!is_single_component(name)) return fail_with(EINVAL);
  const bool creates = options.disposition == Disposition::create_new ||
                       options.disposition == Disposition::open_or_create;
  if (auto fault = detail::take_fault(creates ? FaultPoint::create : FaultPoint::open, name)) {
    return fail_with(*fault);
  }
  return detail::open_beneath_unchecked(dirfd, name, options);
}

SysResult<UniqueFd> open_absolute_directory(std::string_view absolute_path) {
  if (absolute_path.empty() || absolute_path.front() != '/' ||
      absolute_path.find('\0') != std::string_view::npos) {
    return fail_with(EINVAL);
  }
  const std::string path(absolute_path);
  // The caller named this folder, so links on the way to it are the caller's choice.
  auto opened = retry_call(FaultPoint::open, absolute_path, {}, [&] {
    return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  });
  if (!opened) return std::unexpected(opened.error());
  return UniqueFd(*opened);
}

SysResult<void> make_directory_beneath(int dirfd, std::string_view name, std::uint32_t mode) {
  if (!is_single_component(name)) return fail_with(EINVAL);
  const std::string path(name);
  auto done = retry_call(FaultPoint::make_directory, name, {}, [&] {
    return ::mkdirat(dirfd, path.c_str(), static_cast<mode_t>(mode & 07777));
  });
  if (!done) return std::unexpected(done.error());
  return {};
}

SysResult<void> remove_beneath(int dirfd, std::string_view name, bool directory) {
  if (!is_single_component(name)) return fail_with(EINVAL);
  const std::string path(name);
  auto done = retry_call(FaultPoint::remove, name, {}, [&] {
    return ::unlinkat(dirfd, path.c_str(), directory ? AT_REMOVEDIR : 0);
  });
  if (!done) return std::unexpected(done.error());
  return {};
}

SysResult<void> rename_beneath(int from_dirfd, std::string_view from_name, int to_dirfd,
                               std::string_view to_name, bool no_replace) {
  if (!is_single_component(from_name) || !is_single_component(to_name)) return fail_with(EINVAL);
  const std::string from(from_name);
  const std::string to(to_name);
  auto renamed = retry_call(FaultPoint::rename, from_name, to_name, [&] {
    return ::renameat2(from_dirfd, from.c_str(), to_dirfd, to.c_str(),
                       no_replace ? RENAME_NOREPLACE : 0u);
  });
  if (renamed) return {};
  const int code = renamed.error().code;
  if (!no_replace || (code != EINVAL && code != ENOSYS)) return std::unexpected(renamed.error());

  // The file system refuses RENAME_NOREPLACE: a hard link cannot replace anything either.
  auto linked = retry_call_unchecked(
      [&] { return ::linkat(from_dirfd, from.c_str(), to_dirfd, to.c_str(), 0); });
  if (!linked) {
    // Folders cannot be hard-linked; the refusal of the flag is then the honest answer.
    const int link_code = linked.error().code;
    if (link_code == EPERM || link_code == EOPNOTSUPP) return std::unexpected(renamed.error());
    return std::unexpected(linked.error());
  }
  auto unlinked = retry_call_unchecked([&] { return ::unlinkat(from_dirfd, from.c_str(), 0); });
  if (!unlinked) {
    // Leave the file under its old name only, as if nothing had happened.
    ::unlinkat(to_dirfd, to.c_str(), 0);
    return std::unexpected(unlinked.error());
  }
  return {};
}

SysResult<void> link_fd_beneath(int fd, int dirfd, std::string_view name) {
  if (!is_single_component(name)) return fail_with(EINVAL);
  const std::string source = proc_fd_path(fd);
  const std::string target(name);
  auto done = retry_call(FaultPoint::link, name, {}, [&] {
    return ::linkat(AT_FDCWD, source.c_str(), dirfd, target.c_str(), AT_SYMLINK_FOLLOW);
  });
  if (!done) return std::unexpected(done.error());
  return {};
}

SysResult<std::size_t> read_some(int fd, std::span<std::byte> into) {
  auto done = retry_call(FaultPoint::read, {}, {}, [&] { return ::read(fd, into.data(), into.size()); });
  if (!done) return std::unexpected(done.error());
  return static_cast<std::size_t>(*done);
}

SysResult<std::size_t> read_some_at(int fd, std::span<std::byte> into, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return fail_with(EINVAL);
  auto done = retry_call(FaultPoint::read, {}, {}, [&] {
    return ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
  });
  if (!done) return std::unexpected(done.error());
  return static_cast<std::size_t>(*done);
}

SysResult<std::size_t> write_some(int fd, std::span<const std::byte> from) {
  auto done = retry_call(FaultPoint::write, {}, {}, [&] { return ::write(fd, from.data(), from.size()); });
  if (!done) return std::unexpected(done.error());
  return static_cast<std::size_t>(*done);
}

SysResult<void> write_all(int fd, std::span<const std::byte> from) {
  while (!from.empty()) {
    auto written = write_some(fd, from);
    if (!written) return std::unexpected(written.error());
    if (*written == 0) return fail_with(EIO);
    from = from.subspan(*written);
  }
  return {};
}

SysResult<void> write_all_at(int fd, std::span<const std::byte> from, std::uint64_t offset) {
  while (!from.empty()) {
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return fail_with(EINVAL);
    auto written = retry_call(FaultPoint::write, {}, {}, [&] {
      return ::pwrite(fd, from.data(), from.size(), static_cast<off_t>(offset));
    });
    if (!written) return std::unexpected(written.error());
    if (*written == 0) return fail_with(EIO);
    from = from.subspan(static_cast<std::size_t>(*written));
    offset += static_cast<std::uint64_t>(*written);
  }
  return {};
}

SysResult<void> truncate_fd(int fd, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(LLONG_MAX)) return fail_with(EINVAL);
  auto done = retry_call(FaultPoint::truncate, {}, {},
                         [&] { return ::ftruncate(fd, static_cast<off_t>(size)); });
  if (!done) return std::unexpected(done.error());
  return {};
}

SysResult<std::uint64_t> seek_fd(int fd, std::int64_t offset, int whence_0_set_1_cur_2_end) {
  int whence = SEEK_SET;
  switch (whence_0_set_1_cur_2_end) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return fail_with(EINVAL);
  }
  auto done = retry_call(FaultPoint::seek, {}, {},
                         [&] { return ::lseek(fd, static_cast<off_t>(offset), whence); });
  if (!done) return std::unexpected(done.error());
  return static_cast<std::uint64_t>(*done);
}

namespace {

// Only EINTR is retried: after EIO or ENOSPC the kernel may have dropped the dirty pages and a
// second flush would report success for data that is gone.
template <class Flush>
SysResult<void> flush_with(Flush&& flush) {
  auto done = retry_call(FaultPoint::sync, {}, {}, flush);
  if (done) return {};
  const int code = done.error().code;
  if (code == EINVAL || code == EROFS) return {};  // an object that cannot be flushed
  return std::unexpected(done.error());
}

}  // namespace

SysResult<void> sync_fd(int fd) {
  return flush_with([&] { return ::fsync(fd); });
}

SysResult<void> sync_data_fd(int fd) {
  return flush_with([&] { return ::fdatasync(fd); });
}

SysResult<void> set_mode_fd(int fd, std::uint32_t mode) {
  if (auto fault = detail::take_fault(FaultPoint::set_mode)) return fail_with(*fault);
  const mode_t bits = static_cast<mode_t>(mode & 07777);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return fail_with(errno);
  if ((flags & O_PATH) == 0) {
    auto done = retry_call_unchecked([&] { return ::fchmod(fd, bits); });
    if (!done) return std::unexpected(done.error());
    return {};
  }
  // fchmod refuses O_PATH descriptors; the /proc entry names the same inode without a path
  // walk. A held link would be followed there, and links carry no modes of their own.
  auto st = stat_fd(fd);
  if (!st) return std::unexpected(st.error());
  if (S_ISLNK(st->st_mode)) return fail_with(EOPNOTSUPP);
  const std::string path = proc_fd_path(fd);
  auto done = retry_call_unchecked([&] { return ::fchmodat(AT_FDCWD, path.c_str(), bits, 0); });
  if (!done) return std::unexpected(done.error());
  return {};
}

SysResult<bool> wait_readable(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    struct pollfd entry {};
    entry.fd = fd;
    entry.events = POLLIN;
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready == -1) {
      if (errno == EINTR) continue;
      return fail_with(errno);
    }
    return ready > 0;
  }
}

SysResult<std::string> final_path(int fd) {
  if (auto fault = detail::take_fault(FaultPoint::final_path)) return fail_with(*fault);
  const std::string link = proc_fd_path(fd);
  std::vector<char> buffer(PATH_MAX + 1);
  std::string target;
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length == -1) {
      if (errno == EINTR) continue;
      return fail_with(errno == ENOENT ? EBADF : errno);  // no /proc entry: fd is not open
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(length));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  // Pipes, sockets and anonymous files have no path.
  if (target.empty() || target.front() != '/') return fail_with(ENOENT);
  constexpr std::string_view deleted = " (deleted)";
  if (target.size() >= deleted.size() &&
      std::string_view(target).substr(target.size() - deleted.size()) == deleted) {
    // The suffix may also be part of a real name: only a path that still names this file counts.
    auto held = stat_fd(fd);
    if (!held) return std::unexpected(held.error());
    struct stat named {};
    if (::fstatat(AT_FDCWD, target.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != held->st_dev || named.st_ino != held->st_ino) {
      return fail_with(ENOENT);
    }
  }
  return target;
}

SysResult<UniqueFd> reopen_fd(int fd, Access access) {
  if (auto fault = detail::take_fault(FaultPoint::open)) return fail_with(*fault);
  return detail::reopen_unchecked(fd, access, false);
}

SysResult<UniqueFd> duplicate_fd(int fd) {
  auto done = retry_call(FaultPoint::duplicate, {}, {}, [&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
  if (!done) return std::unexpected(done.error());
  return UniqueFd(*done);
}

std::uint32_t current_user_id() { return static_cast<std::uint32_t>(::geteuid()); }

SysResult<std::string> current_directory() {
  std::vector<char> buffer(PATH_MAX + 1);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      std::string path(buffer.data());
      if (path.empty() || path.front() != '/') return fail_with(ENOENT);
      return path;
    }
    if (errno != ERANGE) return fail_with(errno);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace quillory::platform
