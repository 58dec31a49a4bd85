#pragma once
// Exclusive advisory locks (flock) on an open file: the Linux form of a lock file or an
// exclusive byte-range lock. Callers re-check that the name still names the locked file.

#include "platform/system_error.h"

namespace quillory::platform {

// flock(LOCK_EX | LOCK_NB); held by another open file description -> ErrorClass::transient.
SysResult<void> lock_exclusive_no_wait(int fd);
SysResult<void> unlock(int fd);

}  // namespace quillory::platform
