#pragma once
// Free space of a volume, the Linux form of GetDiskFreeSpaceEx's "available to the caller".

#include <cstdint>
#include <string>

#include "platform/system_error.h"

namespace quillory::platform {

// The bytes that an unprivileged caller may still write on the volume holding `folder`
// (statvfs: f_bavail blocks of f_frsize bytes).
SysResult<std::uint64_t> free_bytes_for_caller(const std::string& folder);

}  // namespace quillory::platform
