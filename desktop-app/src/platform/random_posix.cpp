#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace quillory::platform {

SysResult<void> fill_random(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SystemError{errno});
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace quillory::platform
