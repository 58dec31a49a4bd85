#pragma once
// Executables opened by handle and proved unchanged while they are used: their identity
// (volume id, file id, size, last write time, link count), their content digest and their
// machine. Linux refuses writes to a running image (ETXTBSY) but not a rename over its name,
// so callers compare identities instead of relying on share modes.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/unique_fd.h"

namespace quillory::native {

// ELF machine values of the two supported architectures.
inline constexpr std::uint16_t kMachineX86_64 = 62;
inline constexpr std::uint16_t kMachineArm64 = 183;
// Largest executable accepted (2^31 bytes).
inline constexpr std::uint64_t kMaxExecutableSize = 2'147'483'648ULL;

struct ExecutableFileIdentity {
  std::uint64_t volume_serial = 0;  // the volume's stable id (f_fsid)
  std::uint64_t file_id_high = 0;   // always 0 here
  std::uint64_t file_id_low = 0;    // the inode
  std::uint64_t size = 0;
  std::uint64_t last_write_time = 0;  // modification time, nanoseconds since 1970
  std::uint32_t link_count = 0;
  friend bool operator==(const ExecutableFileIdentity&, const ExecutableFileIdentity&) = default;
};

// Same volume, file id, size and last write time (the link count may differ).
[[nodiscard]] bool same_executable_file(const ExecutableFileIdentity& a, const ExecutableFileIdentity& b);
// Link count and last write time not 0, size 1 to 2^31 bytes.
[[nodiscard]] bool executable_identity_valid(const ExecutableFileIdentity& identity);

// Opens the existing file at absolute `path` for reading, its final link opened as itself
// (never followed). "native_detached_process_executable_open_failed",
// "native_detached_process_executable_identity_unavailable",
// "native_detached_process_executable_identity_invalid" (a folder, a link or no links).
[[nodiscard]] common::Result<platform::UniqueFd> open_detached_executable(std::string_view path);

// "native_detached_process_executable_identity_unavailable" when the facts cannot be read or
// the volume id or file id is 0.
[[nodiscard]] common::Result<ExecutableFileIdentity> read_file_identity(int fd);

// SHA-256 of the whole file, read in 65,536-byte blocks through a fresh descriptor of the held
// one, with its identity checked before and after: 64 lowercase hex digits. Errors:
// "native_detached_process_executable_clone_failed", "..._seek_failed", "..._identity_invalid",
// "..._read_failed", "..._size_invalid", "..._changed" (prefix native_detached_process_executable).
[[nodiscard]] common::Result<std::string> hash_detached_executable(int fd);

// "x86_64" for x86-64, "arm64" for AArch64; "native_detached_process_executable_machine_invalid".
[[nodiscard]] common::Result<std::string> executable_machine_name(std::uint16_t machine);

// The drive class of an absolute path: "network", "ramdisk" or "fixed" from its volume
// (the nearest existing folder's), "other" when it cannot be told. ("unc", "substituted",
// "removable" and "cdrom" have no counterpart this layer reports.)
[[nodiscard]] std::string classify_path_drive(std::string_view path);

}  // namespace quillory::native
