#include "platform/unique_fd.h"

#include <unistd.h>

namespace quillory::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) {
    // Linux releases the descriptor even when close reports EINTR; a retry could close a
    // descriptor another thread has just been given.
    ::close(fd_);
  }
  fd_ = fd;
}

}  // namespace quillory::platform
