#pragma once
// Owner-only security of the entries the program keeps private: created exclusively beneath a
// held folder with an exact owner and mode, and checked against the descriptor a mode yields.
// On this platform a descriptor is the owner's user id and exact permission bits; a folder's
// descriptor differs from a file's even at the same mode.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "path_policy/directory_flush.h"
#include "platform/unique_fd.h"

namespace quillory::path_policy {

enum class TokenInformationClass { user, owner };

// The user the process acts as for the given class. Both classes name the effective user
// here: new entries are owned by it. Read anew on every call.
[[nodiscard]] common::Result<std::uint32_t> process_user_sid(TokenInformationClass information_class);

// True when the handle's owner is the process's user; false or an error are settled by the
// volume (settle_security_by_volume). A failed read gives
// "project_rooted_owner_security_read_failed:" + the decimal system code.
[[nodiscard]] common::Result<bool> read_handle_owner_security(int handle);

// True when the handle has exactly the descriptor's owner, permission bits and kind (folder or
// file); otherwise the answer is settled by the volume. Errors:
// "project_rooted_lock_security_descriptor_invalid", "project_rooted_lock_security_read_failed:" + code.
[[nodiscard]] common::Result<bool> check_owner_security(int handle, const SecurityDescriptor& expected);

// What a false or failed check means on the handle's volume: it stands where the volume keeps
// owners and modes; where it cannot (vfat, exfat, fuseblk), owner-only protection cannot be
// had and the answer is "project_volume_owner_security_unsupported". An unreadable volume gives
// "project_volume_information_failed:" + system text.
[[nodiscard]] common::Result<bool> settle_security_by_volume(int handle, common::Result<bool> result);

// Private folders or files: 0700 folder, else 0600 file.
[[nodiscard]] common::Result<bool> verify_private_owner_security(int handle);
// A file of the caller's mode (streams).
[[nodiscard]] common::Result<bool> verify_private_owner_security_inst2(int handle, std::uint32_t mode);
// A 0700 folder.
[[nodiscard]] common::Result<bool> verify_private_owner_security_inst3(int handle);
// A 0600 file (lock files).
[[nodiscard]] common::Result<bool> verify_lock_owner_security(int handle);

// Creates `name` exclusively beneath `parent` (a folder when `directory`) with the descriptor's
// owner and mode, never following a final link, and gives its handle. Errors:
// "project_rooted_lock_name_too_long" (more than 32767 UTF-16 units),
// "project_path_windows_component_invalid" (a name no platform may hold, or a reserved one),
// `error_code` + ":" + system text (an existing entry gives the "exists" text).
[[nodiscard]] common::Result<platform::UniqueFd> create_owner_only_file_beneath(
    int parent, std::string_view name, const std::optional<SecurityDescriptor>& descriptor,
    bool directory, bool delete_access, std::string_view error_code);

}  // namespace quillory::path_policy
