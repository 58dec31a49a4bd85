#include "platform/access_lists.h"

#include <sys/xattr.h>

#include <array>
#include <cerrno>

namespace quillory::platform {

namespace {

constexpr std::array<const char*, 2> access_list_names{"system.posix_acl_access", "system.posix_acl_default"};

// No list of that name, or a file system that keeps none.
bool means_absent(int code) { return code == ENODATA || code == EOPNOTSUPP; }

}  // namespace

SysResult<bool> has_extended_access_lists(int fd) {
  for (const char* name : access_list_names) {
    if (::fgetxattr(fd, name, nullptr, 0) >= 0) return true;
    const int code = errno;
    if (!means_absent(code)) return std::unexpected(SystemError{code});
  }
  return false;
}

SysResult<void> remove_extended_access_lists(int fd) {
  for (const char* name : access_list_names) {
    if (::fremovexattr(fd, name) == 0) continue;
    const int code = errno;
    if (!means_absent(code)) return std::unexpected(SystemError{code});
  }
  return {};
}

}  // namespace quillory::platform
