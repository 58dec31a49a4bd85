#pragma once
// Small facts of one plain file beneath a held root: its length, whether it exists, whether it
// is read-only, its identity and its SHA-256 digest. Each opens the file beneath its parent's
// descriptor (never through a link), proves it is a plain file with exactly one name on the
// root's volume, reads the fact through the handle and closes everything before returning.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "path_policy/identity.h"
#include "platform/system_error.h"

namespace quillory::path_policy {

class ProjectRoot;

// A file's identity and a path for messages and later reopening: the root's path joined with
// the relative path as the caller gave it. The path carries no authority.
struct RootedFileIdentity {
  FilesystemIdentity identity;
  std::string path;
};

// Errors (each operation its own prefix): the split's and the parent walk's texts unchanged;
// "<op>_failed:" + system text for the open; a not-regular code; the volume check's text;
// "<op>_failed:" + the facts read's text; an identity-invalid code for a file with more names.

// "project_rooted_length_failed:", "project_rooted_length_not_regular",
// "project_rooted_length_identity_invalid".
[[nodiscard]] common::Result<std::uint64_t> project_rooted_length(const ProjectRoot& root,
                                                                  std::string_view relative_path);
// None when the file itself is missing (a missing folder is an error).
// "project_rooted_optional_length_failed:", "project_rooted_optional_length_identity_invalid"
// (also for an entry that is not a plain file).
[[nodiscard]] common::Result<std::optional<std::uint64_t>> project_rooted_optional_length(
    const ProjectRoot& root, std::string_view relative_path);
// None when the file itself is missing, else whether it carries the read-only attribute (no
// write permission for its owner). "project_rooted_attributes_failed:",
// "project_rooted_attributes_not_regular", "project_rooted_attributes_identity_invalid".
[[nodiscard]] common::Result<std::optional<bool>> project_rooted_is_read_only(const ProjectRoot& root,
                                                                              std::string_view relative_path);
// "project_rooted_identity_failed:", "project_rooted_identity_not_regular",
// "project_rooted_identity_invalid".
[[nodiscard]] common::Result<RootedFileIdentity> project_rooted_file_identity(const ProjectRoot& root,
                                                                              std::string_view relative_path);
// The digest of the file's bytes as 64 lowercase hex digits, read through one 128 KiB buffer;
// the file must still be the same single-named file after its last byte.
// "project_rooted_hash_open_failed:", "project_rooted_hash_not_a_regular_file",
// "project_rooted_hash_metadata_failed:", "project_rooted_hash_identity_invalid",
// "project_rooted_hash_read_failed:", "project_rooted_hash_identity_changed".
[[nodiscard]] common::Result<std::string> project_rooted_file_sha256(const ProjectRoot& root,
                                                                     std::string_view relative_path);

// The failure texts of the same-file checks.
// "project_rooted_same_file_open_failed:" + system text.
[[nodiscard]] common::ErrorText make_same_file_open_error(const platform::SystemError& error);
// "project_rooted_same_file_identity_failed:" + the inner text.
[[nodiscard]] common::ErrorText make_same_file_identity_error(common::ErrorText inner);
// "project_rooted_same_file_identity_invalid" (the inner text is dropped).
[[nodiscard]] common::ErrorText make_same_file_invalid_error(common::ErrorText discarded);

}  // namespace quillory::path_policy
