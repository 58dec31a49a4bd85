#pragma once
// Listing of an open folder, in the order the file system returns it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_facts.h"
#include "platform/system_error.h"

namespace quillory::platform {

struct DirectoryEntry {
  std::string name;
  FileType type = FileType::unknown;  // never unknown where the entry can still be stat'ed
  std::uint64_t inode = 0;
};

// Every entry of dirfd except "." and "..". dirfd may be an O_PATH descriptor: the listing
// reads a fresh descriptor of the same folder, so dirfd's own offset is untouched. A record
// that breaks the getdents64 layout fails the listing with EBADMSG (the checks are those of
// parse_directory_record in directory_enumerator.h).
SysResult<std::vector<DirectoryEntry>> list_directory(int dirfd);

}  // namespace quillory::platform
