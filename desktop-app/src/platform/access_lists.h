#pragma once
// Extended access lists of an open entry (POSIX ACLs beyond the permission bits): whether any
// is set, and their removal, for folders that must belong to one user alone. A file system
// without access lists has none.

#include "platform/system_error.h"

namespace quillory::platform {

// True when the entry carries an access list or (folders) a default list for new entries. The
// descriptor must be opened for reading (not path-only).
SysResult<bool> has_extended_access_lists(int fd);

// Removes both lists; a list that is not there is no failure.
SysResult<void> remove_extended_access_lists(int fd);

}  // namespace quillory::platform
