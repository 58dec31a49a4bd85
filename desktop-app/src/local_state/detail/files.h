#pragma once
// File work of the state database's folder, through the platform layer: the owner-only folder
// chain, owner-only database files, whole-file reads and durable replacement of small records.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::local_state::detail {

// Opens `folder` (absolute), creating each missing folder of the chain with mode 0700.
platform::SysResult<platform::UniqueFd> ensure_folder_chain(const std::filesystem::path& folder);

// Opens an existing folder by its absolute path; not_found when it is missing.
platform::SysResult<platform::UniqueFd> open_folder(const std::filesystem::path& folder);

// Creates `name` beneath dirfd as an empty 0600 file when missing and tightens an existing
// file (and its "-wal" and "-shm" companions) to 0600 when it is looser.
platform::SysResult<void> make_database_files_owner_only(int dirfd, std::string_view name);

// The whole content of a regular file beneath dirfd; none when it cannot be read or holds more
// than `max_bytes`.
std::optional<std::string> read_small_file(int dirfd, std::string_view name,
                                           std::uint64_t max_bytes);

// Replaces `name` beneath dirfd with `bytes`: a new uniquely named 0600 file, written and
// flushed, renamed over the old name, then the folder flushed. The temporary is removed when a
// step fails.
platform::SysResult<void> replace_file_durably(int dirfd, std::string_view name,
                                               std::string_view bytes);

}  // namespace quillory::local_state::detail
