#include "platform/std_streams.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/detail/posix_call.h"
#include "platform/file_ops.h"

namespace quillory::platform {

using detail::fail_with_last_error;
using detail::retry_eintr;

StreamKind standard_error_kind() {
  struct stat facts{};
  if (::fstat(2, &facts) != 0) return StreamKind::none;
  if (S_ISFIFO(facts.st_mode) || S_ISSOCK(facts.st_mode)) return StreamKind::pipe;
  if (S_ISCHR(facts.st_mode)) return ::isatty(2) == 1 ? StreamKind::terminal : StreamKind::character_device;
  if (S_ISREG(facts.st_mode)) return StreamKind::regular_file;
  return StreamKind::other;
}

SysResult<UniqueFd> open_log_for_append(int dirfd, std::string_view name) {
  OpenOptions options;
  options.access = Access::write;
  options.disposition = Disposition::open_or_create;
  options.kind = EntryKind::plain_file;
  options.mode = 0600;
  options.append = true;
  auto opened = open_beneath(dirfd, name, options);
  if (!opened) return std::unexpected(opened.error());
  if (retry_eintr([&] { return ::flock(opened->get(), LOCK_SH | LOCK_NB); }) != 0) return fail_with_last_error();
  return opened;
}

SysResult<bool> log_file_in_use(int dirfd, std::string_view name) {
  OpenOptions options;
  options.access = Access::read;
  options.kind = EntryKind::plain_file;
  auto opened = open_beneath(dirfd, name, options);
  if (!opened) return std::unexpected(opened.error());
  if (retry_eintr([&] { return ::flock(opened->get(), LOCK_EX | LOCK_NB); }) == 0) return false;
  if (errno == EWOULDBLOCK) return true;
  return fail_with_last_error();
}

SysResult<void> replace_standard_error(int fd) {
  if (retry_eintr([&] { return ::dup2(fd, 2); }) < 0) return fail_with_last_error();
  return {};
}

SysResult<void> detach_standard_error() {
  int null_fd = retry_eintr([] { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); });
  if (null_fd < 0) return fail_with_last_error();
  UniqueFd holder(null_fd);
  return replace_standard_error(holder.get());
}

}  // namespace quillory::platform
