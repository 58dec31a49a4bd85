#pragma once
// Authorities: a folder or file opened from an absolute path that must already be exactly the
// path the system reports for it (no link, no "." or "..", the names' own letter case), and
// whose identity is proven not to change while it is opened. Used where a path the program
// built or recorded, or a finished path the user handed over, must never silently mean
// something else.

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "path_policy/rooted_read.h"

namespace quillory::path_policy {

// Opens the folder at the canonical absolute `path` twice, proving both opens reach the same
// folder at that very path; the root's path is `path` as given. Errors:
// "project_authority_path_not_absolute", "project_authority_unavailable:" + system text,
// "project_authority_path_not_canonical", "project_authority_identity_type_changed" (":" + the
// walk's text when the walk failed), "project_handle_path_failed:" + system text,
// "project_authority_identity_changed_during_open", "project_authority_identity_read_failed:" + text.
[[nodiscard]] common::Result<ProjectRoot> open_project_authority(std::string_view path);

// Opens the file at the canonical absolute `path` for streamed reading: a plain file with one
// name, owned by the process's user, still the same file after a second look. Errors:
// "project_file_authority_path_not_absolute", "project_file_authority_path_invalid",
// "project_file_authority_parent_unavailable:" + system text,
// "project_file_authority_parent_not_canonical", the folder authority's texts, the stream
// open's texts, "project_file_authority_path_not_canonical",
// "project_file_authority_identity_failed:" + text, "project_file_authority_identity_invalid",
// and the owner check's texts.
[[nodiscard]] common::Result<RootedReadStream> open_project_file_authority(std::string_view path);

// Whether the owner check also stands on volumes that keep no owners (vfat, exfat, fuseblk),
// where every file shows the mount's owner. A file the user hands over to be read is the
// user's wherever it lies; a private file cannot be had there at all.
enum class FileOwnerCheck : std::uint8_t { always, where_volume_keeps_owners };

[[nodiscard]] common::Result<RootedReadStream> open_project_file_authority(std::string_view path,
                                                                           FileOwnerCheck owner_check);

}  // namespace quillory::path_policy
