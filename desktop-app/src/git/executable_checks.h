#pragma once
// Checks shared by the program's own executable lease and the git runner: an executable's
// identity with the validity rule applied, and the digest of a path text as UTF-16 code units.

#include <string>
#include <string_view>

#include "common/result.h"
#include "native/detached_executable.h"

namespace quillory::git {

// read_file_identity followed by the validity rule (link count and last write time not 0,
// size 1 to 2^31 bytes): "native_detached_process_executable_identity_invalid" otherwise.
[[nodiscard]] common::Result<native::ExecutableFileIdentity> read_checked_file_identity(int fd);

// SHA-256 of `text` (UTF-8) taken as UTF-16LE code units, 64 lowercase hex digits. Invalid
// UTF-8 bytes count as U+FFFD.
[[nodiscard]] std::string utf16_sha256_hex(std::string_view text);

}  // namespace quillory::git
