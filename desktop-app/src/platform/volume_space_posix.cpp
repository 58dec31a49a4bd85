#include "platform/volume_space.h"

#include <sys/statvfs.h>

#include <cerrno>

namespace quillory::platform {

SysResult<std::uint64_t> free_bytes_for_caller(const std::string& folder) {
  struct statvfs facts {};
  for (;;) {
    if (::statvfs(folder.c_str(), &facts) == 0) break;
    if (errno != EINTR) return std::unexpected(SystemError{errno});
  }
  return static_cast<std::uint64_t>(facts.f_bavail) * static_cast<std::uint64_t>(facts.f_frsize);
}

}  // namespace quillory::platform
