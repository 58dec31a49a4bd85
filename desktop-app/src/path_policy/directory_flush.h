#pragma once
// Owner-only protection described by a mode, and durable directory changes: after an entry is
// created, renamed or removed beneath a root, the folder that holds it is flushed too.

#include <cstdint>

#include "common/result.h"
#include "platform/system_error.h"

namespace quillory::path_policy {

class ProjectRoot;

// The protection a new entry gets and is later checked against: owned by the user the program
// runs as, with exactly these permission bits. A plain value; nothing to release.
struct SecurityDescriptor {
  std::uint32_t owner_uid = 0;
  std::uint32_t mode = 0;  // exactly one of 0600, 0700, 0644, 0755
  bool directory = false;
  friend bool operator==(const SecurityDescriptor&, const SecurityDescriptor&) = default;
};

// The descriptor for `mode` (0600, 0700, 0644 or 0755; nothing is masked) owned by the current
// user; any other mode fails with "project_rooted_file_mode_invalid".
[[nodiscard]] common::Result<SecurityDescriptor> security_descriptor_from_mode(std::uint32_t mode,
                                                                               bool directory);

// Flushes an open descriptor, retrying transient failures for up to 1 second (waits 20, 40,
// 80, 160, 250, ... ms); an object that cannot be flushed counts as flushed.
[[nodiscard]] platform::SysResult<void> flush_with_retry(int handle);

// Flushes the folder held by `dir` (any descriptor of it, even path-only), proving that the
// descriptor flushed is still that folder. Errors: the identity read's text,
// "directory_write_handle_open_failed:", "directory_write_handle_identity_changed",
// "directory_flush_failed:" + system text.
[[nodiscard]] common::Result<void> open_directory_write_handle(int dir);

// Flushes the root's own folder; a failure is "project_rooted_sync_failed:" + the inner text.
[[nodiscard]] common::Result<void> project_rooted_sync_root(const ProjectRoot& root);

// "project_rooted_parent_sync_failed:" + the flush's text (after a write, rename or creation).
[[nodiscard]] common::ErrorText project_rooted_parent_sync_error(common::ErrorText inner);
// "project_rooted_created_directory_sync_failed:" + the flush's text.
[[nodiscard]] common::ErrorText created_directory_sync_error(common::ErrorText inner);
// "project_rooted_private_directory_sync_failed:" + the flush's text.
[[nodiscard]] common::ErrorText private_directory_sync_error(common::ErrorText inner);

}  // namespace quillory::path_policy
