#pragma once
// Files that are written piece by piece rather than replaced whole: a new owner-only file
// handed to the caller to write, an existing owner-only file opened for appending only, and the
// read-only mark of an existing file. None creates a missing folder or follows a link.

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "path_policy/identity.h"
#include "path_policy/project_root.h"
#include "platform/unique_fd.h"

namespace quillory::path_policy {

// A new, empty file open for reading and writing; the caller writes, flushes and closes it.
struct ProjectStreamFile {
  platform::UniqueFd handle;
};

// An existing file open for appending only, with the facts read when it was opened (the size
// is the size before anything is appended).
struct ProjectAppendFile {
  platform::UniqueFd handle;
  HandleIdentity facts;
};

// Creates the new file `relative_path` (its folders must exist) with exactly `mode` (0600,
// 0644 or 0755) for the process's user, proves it and flushes it and its folder. Errors:
// "project_rooted_file_mode_invalid", the split's and parent walk's texts, the descriptor's
// texts, "project_rooted_stream_create_failed:" + system text (an existing name gives the
// "exists" text), "project_rooted_lock_name_too_long", then (the new file removed again, a failed
// removal appending ":partial_cleanup=...:parent_sync=...") "project_rooted_stream_identity_not_regular",
// the volume check's text, "project_rooted_stream_identity_failed:" + text, the owner check's
// texts, "project_rooted_stream_sync_failed:" + system text, "project_rooted_parent_sync_failed:" + text.
[[nodiscard]] common::Result<ProjectStreamFile> project_rooted_create_stream(const ProjectRoot& root,
                                                                            std::string_view relative_path,
                                                                            std::uint32_t mode);
// The 0600 form.
[[nodiscard]] common::Result<ProjectStreamFile> project_rooted_create_stream(const ProjectRoot& root,
                                                                            std::string_view relative_path);

// Opens the existing plain file `relative_path`, which must have one name and exactly `mode`
// (0600 or 0644) for the process's user, for appending only. Nothing is flushed. Errors:
// "project_rooted_append_mode_invalid", the split's and parent walk's texts,
// "project_rooted_append_open_failed:" + system text, "project_rooted_append_identity_invalid",
// the volume check's text, "project_rooted_append_identity_failed:" + text, the owner check's texts.
[[nodiscard]] common::Result<ProjectAppendFile> project_rooted_open_append(const ProjectRoot& root,
                                                                          std::string_view relative_path,
                                                                          std::uint32_t mode);

// Sets (true) or clears (false) the read-only mark of the existing plain file `relative_path`:
// read-only takes every write permission away, writable gives its owner write permission
// back; nothing else changes, and nothing is written when the mark already matches. Errors:
// the split's and parent walk's texts, "project_rooted_attributes_open_failed:" + system text,
// "project_rooted_attributes_not_regular", the volume check's text,
// "project_rooted_attributes_failed:" + text, "project_rooted_attributes_identity_invalid",
// "project_rooted_attributes_set_failed:" + system text.
[[nodiscard]] common::Result<void> project_rooted_set_attributes(const ProjectRoot& root,
                                                                std::string_view relative_path, bool read_only);

}  // namespace quillory::path_policy
