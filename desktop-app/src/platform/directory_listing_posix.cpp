#include "platform/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/detail/fault_check.h"
#include "platform/detail/file_ops_internal.h"
#include "platform/detail/posix_call.h"

namespace quillory::platform {

using detail::fail_with;

namespace {

FileType type_of_dirent(unsigned char d_type) {
  switch (d_type) {
    case DT_REG: return FileType::regular;
    case DT_DIR: return FileType::directory;
    case DT_LNK: return FileType::symlink;
    case DT_FIFO: return FileType::fifo;
    case DT_SOCK: return FileType::socket;
    case DT_CHR: return FileType::char_device;
    case DT_BLK: return FileType::block_device;
    default: return FileType::unknown;
  }
}

FileType type_of_mode(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return FileType::regular;
    case S_IFDIR: return FileType::directory;
    case S_IFLNK: return FileType::symlink;
    case S_IFIFO: return FileType::fifo;
    case S_IFSOCK: return FileType::socket;
    case S_IFCHR: return FileType::char_device;
    case S_IFBLK: return FileType::block_device;
    default: return FileType::unknown;
  }
}

}  // namespace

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
    std::size_t offset = 0;
    while (offset < static_cast<std::size_t>(*got)) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      DirectoryEntry out;
      out.name = name;
      out.inode = entry->d_ino;
      out.type = type_of_dirent(entry->d_type);
      if (out.type == FileType::unknown) {
        // Some file systems leave the type out of the listing; an entry removed meanwhile stays unknown.
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) out.type = type_of_mode(st.st_mode);
      }
      entries.push_back(std::move(out));
    }
  }
  return entries;
}

}  // namespace quillory::platform
