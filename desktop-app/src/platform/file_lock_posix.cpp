#include "platform/file_lock.h"

#include <sys/file.h>

#include "platform/detail/posix_call.h"

namespace quillory::platform {

SysResult<void> lock_exclusive_no_wait(int fd) {
  auto done = detail::retry_call(FaultPoint::lock, {}, {}, [&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
  if (!done) return std::unexpected(done.error());  // EWOULDBLOCK (held elsewhere) is transient
  return {};
}

SysResult<void> unlock(int fd) {
  auto done = detail::retry_call(FaultPoint::unlock, {}, {}, [&] { return ::flock(fd, LOCK_UN); });
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace quillory::platform
