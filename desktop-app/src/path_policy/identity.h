#pragma once
// File identities: the value read from an open handle and compared before and after guarded
// work, its one stored text form, and the fuller identity record of the runtime launch cache.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"

namespace quillory::path_policy {

// The identity as a Windows file system reports it: the 64-bit volume serial number and the
// 128-bit file id in the byte order the system returns. A short id read from the 64-bit file
// index holds that index in its first 8 bytes and 0xff in its last 8.
struct WindowsFileIdentity {
  std::uint64_t volume_serial_number = 0;
  std::array<std::uint8_t, 16> file_id{};
  friend bool operator==(const WindowsFileIdentity&, const WindowsFileIdentity&) = default;
};

// The identity on this platform: the volume's stable id (see platform/file_facts.h) and the inode.
struct UnixFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const UnixFileIdentity&, const UnixFileIdentity&) = default;
};

// A file's or folder's identity, one of the two variants. operator== is exact equality (same
// variant, every field equal); the lenient comparisons are filesystem_identity_eq and
// filesystem_identity_matches.
struct FilesystemIdentity {
  std::variant<WindowsFileIdentity, UnixFileIdentity> value;

  FilesystemIdentity() : value(UnixFileIdentity{}) {}
  FilesystemIdentity(UnixFileIdentity unix_identity) : value(unix_identity) {}          // NOLINT
  FilesystemIdentity(WindowsFileIdentity windows_identity) : value(windows_identity) {}  // NOLINT

  static FilesystemIdentity unix_variant(std::uint64_t device, std::uint64_t inode) {
    return UnixFileIdentity{device, inode};
  }
  static FilesystemIdentity windows_variant(std::uint64_t volume_serial_number,
                                            const std::array<std::uint8_t, 16>& file_id) {
    return WindowsFileIdentity{volume_serial_number, file_id};
  }

  [[nodiscard]] bool is_unix() const { return std::holds_alternative<UnixFileIdentity>(value); }
  [[nodiscard]] bool is_windows() const { return std::holds_alternative<WindowsFileIdentity>(value); }
  [[nodiscard]] const UnixFileIdentity* as_unix() const { return std::get_if<UnixFileIdentity>(&value); }
  [[nodiscard]] const WindowsFileIdentity* as_windows() const {
    return std::get_if<WindowsFileIdentity>(&value);
  }

  friend bool operator==(const FilesystemIdentity&, const FilesystemIdentity&) = default;
};

// What read_handle_identity reads through an open handle.
struct HandleIdentity {
  FilesystemIdentity identity;
  std::uint64_t links = 0;       // number of hard links
  std::uint64_t size = 0;        // bytes
  std::uint32_t attributes = 0;  // file attribute bits (see the constants below)
  std::uint32_t mode = 0;        // permission bits 07777
};

// Attribute bits as the guarded file access tests them. On this platform they are derived from
// the file's type and mode: a link is a reparse point, a file without owner write permission
// is read-only.
inline constexpr std::uint32_t file_attribute_read_only = 0x1;
inline constexpr std::uint32_t file_attribute_directory = 0x10;
inline constexpr std::uint32_t file_attribute_reparse_point = 0x400;

// The file-system label and drive kind of the volume an open handle lies on.
struct VolumeKind {
  std::string file_system;  // ASCII letters and digits only, at most 16, lower case; "unknown" when none
  std::string drive_kind;   // "removable", "fixed", "network", "cdrom", "ramdisk" or "other"
  friend bool operator==(const VolumeKind&, const VolumeKind&) = default;
};

// Equality as remembered identities are compared: same variant and fields, except that two
// Windows identities with short ids (last 8 bytes all 0xff) on one volume always match.
[[nodiscard]] bool filesystem_identity_eq(const FilesystemIdentity& a, const FilesystemIdentity& b);
// The same comparison under the name some callers use.
[[nodiscard]] inline bool cached_identity_eq(const FilesystemIdentity& a, const FilesystemIdentity& b) {
  return filesystem_identity_eq(a, b);
}

// The canonical text (a ProjectFilesystemIdentity): "windows-v1:" + 16 + ":" + 32 lowercase hex
// digits, or "unix-v1:" + 16 + ":" + 16. The only form in which an identity is stored or sent.
[[nodiscard]] std::string format_filesystem_identity(const FilesystemIdentity& identity);
// Parses exactly the text format_filesystem_identity writes; anything else gives
// "filesystem_identity_invalid".
[[nodiscard]] common::Result<FilesystemIdentity> parse_filesystem_identity(std::string_view text);

// The JSON string value holding the identity's text.
[[nodiscard]] nlohmann::json file_identity_to_json(const FilesystemIdentity& identity);
// Reads an identity member of a record: a non-string value fails with a type error naming the
// JSON type found, a string that does not parse with "filesystem_identity_invalid".
[[nodiscard]] common::Result<FilesystemIdentity> deserialize_file_identity(const nlohmann::json& value);

// The identity record the runtime launch cache keeps for an install and each pinned executable.
struct CachedWindowsIdentity {
  std::uint64_t volume_serial_number = 0;
  std::string file_id;  // 32 lowercase hex digits, as in the identity text
  std::uint64_t bytes = 0;
  std::uint32_t links = 0;
  std::uint64_t last_write_time = 0;  // 100 ns units since 1601-01-01 UTC
  friend bool operator==(const CachedWindowsIdentity&, const CachedWindowsIdentity&) = default;
};
struct CachedUnixIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t bytes = 0;
  std::uint32_t mode = 0;
  std::uint64_t nlink = 0;
  std::int64_t mtime = 0;
  std::int64_t mtime_nsec = 0;
  std::int64_t ctime = 0;
  std::int64_t ctime_nsec = 0;
  friend bool operator==(const CachedUnixIdentity&, const CachedUnixIdentity&) = default;
};
struct CachedIdentity {
  std::variant<CachedWindowsIdentity, CachedUnixIdentity> value;
  friend bool operator==(const CachedIdentity&, const CachedIdentity&) = default;
};

// Reads one CachedIdentity: an object tagged by "platform" ("windows" or "unix") with exactly
// the variant's members (or the array form: tag, then the fields in order), integers in range.
[[nodiscard]] common::Result<CachedIdentity> read_cached_identity(const nlohmann::json& value);
// The object form, "platform" first and the fields in their fixed order.
[[nodiscard]] nlohmann::ordered_json cached_identity_to_json(const CachedIdentity& identity);

// Asks the launch cache whether it holds, for `path`, an entry with this identity and digest.
using LaunchCacheLookup = std::function<bool(std::string_view path, const CachedIdentity& identity,
                                             std::string_view expected_digest)>;

// The SHA-256 (64 lowercase hex digits) of the executable held open as `handle`, read from its
// first byte; skipped (the expected digest is returned) when the launch cache holds an entry
// for `path` with an equal identity and that digest. A read failure gives the system text.
[[nodiscard]] common::Result<std::string> cached_executable_digest(
    int handle, const CachedIdentity& current, std::string_view path,
    std::string_view expected_digest, const LaunchCacheLookup* launch_cache);

}  // namespace quillory::path_policy
