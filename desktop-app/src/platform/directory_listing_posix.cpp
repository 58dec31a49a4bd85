#include "platform/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/detail/fault_check.h"
#include "platform/detail/file_ops_internal.h"
#include "platform/detail/posix_call.h"
#include "platform/directory_enumerator.h"

namespace quillory::platform {

using detail::fail_with;
using detail::file_type_of_mode;

SysResult<std::vector<DirectoryEntry>> list_directory(int dirfd) {
  if (auto fault = detail::take_fault(FaultPoint::list_directory)) return fail_with(*fault);
  // An O_PATH descriptor cannot be read, and reading a shared one would move its offset.
  auto reading = detail::reopen_unchecked(dirfd, Access::read, true);
  if (!reading) return std::unexpected(reading.error());
  const int fd = reading->get();

  std::vector<DirectoryEntry> entries;
  alignas(struct dirent64) std::byte buffer[32 * 1024];
  for (;;) {
    auto got = detail::retry_call_unchecked([&] { return ::getdents64(fd, buffer, sizeof(buffer)); });
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    std::optional<std::size_t> offset = 0;
    while (offset) {
      // Every record is checked before use, so a malformed one is never read past the bytes
      // returned (or looped on forever); the listing fails instead.
      auto parsed = parse_directory_record({buffer, static_cast<std::size_t>(*got)}, *offset);
      if (!parsed) return fail_with(EBADMSG);
      offset = parsed->next;
      const std::string& name = parsed->record.name;
      if (name == "." || name == "..") continue;
      DirectoryEntry out;
      out.name = name;
      out.inode = parsed->record.inode;
      out.type = parsed->record.type;
      if (out.type == FileType::unknown) {
        // Some file systems leave the type out of the listing; an entry removed meanwhile stays unknown.
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) out.type = file_type_of_mode(st.st_mode);
      }
      entries.push_back(std::move(out));
    }
  }
  return entries;
}

}  // namespace quillory::platform
