#pragma once
// Opens shared by the layer's own files without consulting the fault seam a second time.

#include <string_view>

#include "platform/file_ops.h"

namespace quillory::platform::detail {

// The open(2) access flag for `access`.
int access_flags(Access access);

// open_beneath after the name check, without a fault check.
SysResult<UniqueFd> open_beneath_unchecked(int dirfd, std::string_view name, const OpenOptions& options);
// reopen_fd without a fault check; `directory` adds O_DIRECTORY.
SysResult<UniqueFd> reopen_unchecked(int fd, Access access, bool directory);

// Tests only: makes open_beneath behave as on a kernel without openat2 (true) or probe again (false).
void set_openat2_unavailable_for_tests(bool unavailable);

}  // namespace quillory::platform::detail
