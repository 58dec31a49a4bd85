#pragma once
// The questions asked of every handle the guarded file access opens: is it a plain file or
// folder (never a link, pipe or device), is it on the root's volume, what is its identity, and
// what kind of volume holds it. None of them closes or changes the handle.

#include "common/result.h"
#include "path_policy/identity.h"
#include "platform/file_facts.h"

namespace quillory::path_policy {

class ProjectRoot;

// A regular file; else "project_path_not_plain_file" (or "project_handle_metadata_failed:" + system text).
[[nodiscard]] common::Result<void> ensure_plain_file_handle(int handle);
// A regular file or a folder; else "project_path_not_plain_entry" (or the metadata failure).
[[nodiscard]] common::Result<void> ensure_plain_entry_handle(int handle);
// A folder; else "project_path_not_plain_directory" (or the metadata failure).
[[nodiscard]] common::Result<void> ensure_plain_directory_handle(int handle);

// The handle lies on the root's volume: "project_root_identity_platform_mismatch" when the
// root's identity is not this platform's variant, "project_path_volume_changed" for another
// volume, or the identity-read error unchanged.
[[nodiscard]] common::Result<void> ensure_same_volume_as_root(int handle, const ProjectRoot& root);

// The handle's facts in one read; the root's known volume spares the volume read for an entry
// on its device. "project_handle_metadata_failed:" + system text when they cannot be read.
[[nodiscard]] common::Result<platform::FileFacts> read_facts_on_root_volume(int handle, const ProjectRoot& root);
// The volume check of ensure_same_volume_as_root on facts already read.
[[nodiscard]] common::Result<void> ensure_facts_on_root_volume(const platform::FileFacts& facts,
                                                               const ProjectRoot& root);

// Identity, link count, size and attributes read through the handle; a failed read gives
// "project_handle_metadata_failed:" + system text.
[[nodiscard]] common::Result<HandleIdentity> read_handle_identity(int handle);

// The volume's file-system label and drive kind; "unknown" / "other" when they cannot be read.
[[nodiscard]] VolumeKind handle_volume_kind(int handle);

// The label of a file-system name: its ASCII letters and digits, at most 16, lower-cased;
// "unknown" when none remain.
[[nodiscard]] std::string file_system_label(std::string_view file_system_name);

}  // namespace quillory::path_policy
