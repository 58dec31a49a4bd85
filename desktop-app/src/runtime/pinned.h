#pragma once
// Executables and installed entries held open by descriptor from the moment they are chosen
// until the process that runs them has started, with the identity they had when they were
// opened.
//
// What holding means on this system. Nothing here can forbid another writer: a descriptor does
// not deny writes, renames or deletes the way a Windows share mode does. What it gives is this:
// the identity (volume, inode, size, modification and change times) is compared on every
// verify, and the change time moves on any write or metadata change, so a write made before
// the last verify is caught even when the writer restores the modification time. The file is
// run by its descriptor (execveat with AT_EMPTY_PATH), so a rename of another file onto the
// path cannot change what runs. What remains: a write landing between the last verify and the
// exec, and a writer with the power to reset the change time (which needs the system clock).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/identity.h"
#include "platform/file_facts.h"
#include "platform/unique_fd.h"

namespace quillory::runtime {

// What is compared to decide that a held file is still the same file. `link_count` is
// recorded, never compared.
struct PinnedFileIdentity {
  std::uint64_t volume_id = 0;  // f_fsid, else st_dev
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t link_count = 0;
  std::uint32_t mode = 0;  // permission bits, recorded for the launch cache

  [[nodiscard]] bool same_file_state(const PinnedFileIdentity& other) const {
    return volume_id == other.volume_id && inode == other.inode && size == other.size &&
           modified_ns == other.modified_ns && changed_ns == other.changed_ns;
  }
};

// The launch cache's record of a held file's identity (its "unix" form).
[[nodiscard]] path_policy::CachedIdentity cached_identity_of(const PinnedFileIdentity& identity);

// One held executable: its final path, the read descriptor, and its identity at open.
struct PinnedExecutable {
  std::string final_path;
  platform::UniqueFd handle;
  PinnedFileIdentity identity;
};

// A held file or folder of the install, named in errors by a role text.
struct PinnedEntry {
  std::string final_path;
  platform::UniqueFd handle;
  PinnedFileIdentity identity;  // size 0 for folders
  bool is_directory = false;
};

enum class EntryKindExpected : std::uint8_t { file = 0, directory = 1, either = 2 };
enum class EntryOpenMode : std::uint8_t { read_data = 0, metadata_only = 1 };

// ELF machine values, answered as the PE machine values they stand for.
inline constexpr std::uint16_t kMachineX8664 = 0x8664;
inline constexpr std::uint16_t kMachineArm64 = 0xAA64;

// Files hashed (or answered by a cache) by installed-tree checks, and the total they expect
// (twice the inventory size per check). Only ever raised.
extern std::atomic<std::uint64_t> installed_tree_progress_done;
extern std::atomic<std::uint64_t> installed_tree_progress_total;

// Opens `path` (absolute) and holds it. Errors: "pinned_windows_executable_path_not_absolute",
// "..._path_invalid" (a NUL), "..._open_failed:", "..._metadata_failed:", "..._not_plain_file"
// (a link, a folder or any other non-file), "..._identity_failed:", "..._final_path_failed:".
[[nodiscard]] common::Result<PinnedExecutable> open_pinned_executable(std::string_view path);

// The held descriptor still has its identity, and the path still opens to that same file.
// "pinned_windows_executable_held_identity_changed", "..._path_identity_changed", or the open
// errors.
[[nodiscard]] common::Result<void> verify_pinned_executable(const PinnedExecutable& pinned);

// The machine field of the held file's ELF header, as the PE value it stands for (62 is
// 0x8664, 183 is 0xAA64; other values are passed as they are). Errors:
// "pinned_windows_executable_clone_failed:", "..._pe_seek_failed:", "..._pe_read_failed:",
// "..._pe_invalid".
[[nodiscard]] common::Result<std::uint16_t> read_pinned_executable_pe_header(const PinnedExecutable& pinned);

// Opens `path`, proves its size and SHA-256 against the release's values, and holds it.
// "pinned_<role>_authority_invalid" (before any file access), "pinned_<role>_bytes_mismatch"
// (the file is not read), "pinned_<role>_read_failed:", "pinned_<role>_sha256_mismatch", and
// the open and verify errors.
[[nodiscard]] common::Result<PinnedExecutable> pin_executable_with_digest(std::string_view path,
                                                                          std::uint64_t expected_size,
                                                                          std::string_view expected_sha256,
                                                                          std::string_view role);

// True for exactly 64 characters of 0-9 and a-f.
[[nodiscard]] bool is_lower_hex_digest(std::string_view text);

// SHA-256 of the whole file behind `handle`, read from offset 0 in 1 MiB pieces (positioned
// reads: the descriptor's offset is untouched). Errors: the system's text.
[[nodiscard]] common::Result<std::string> sha256_held_file_hex(int handle);

// The identity read through a descriptor. Errors ("pinned_windows_executable_..."):
// "metadata_failed:".
// With `same_volume` (facts read earlier on the same device) the volume id is taken from it
// instead of asking the file system again, as walks of one volume do.
[[nodiscard]] common::Result<PinnedFileIdentity> read_pinned_identity(int handle,
                                                                      const platform::FileFacts* same_volume = nullptr);

// `relative` (slash-separated plain names; no ".", "..", empty name, colon, or a name ending
// in a space or a dot) joined beneath the absolute `root`. "pinned_<role>_root_invalid",
// "pinned_<role>_path_invalid".
[[nodiscard]] common::Result<std::string> join_pinned_relative_path(std::string_view root, std::string_view relative,
                                                                    std::string_view role);

// Opens and holds an install entry. Sharing and access refusals are retried until
// `retry_deadline` (20 ms doubling to 500 ms). Errors "pinned_<role>_": "path_not_absolute",
// "open_failed:", "metadata_failed:", "reparse_entry" (a link), "non_disk_entry" (a device,
// FIFO or socket), "type_mismatch"; "pinned_windows_executable_final_path_failed:".
[[nodiscard]] common::Result<PinnedEntry> open_pinned_entry(std::string_view path, EntryKindExpected kind,
                                                            EntryOpenMode mode, std::string_view role,
                                                            std::chrono::steady_clock::time_point retry_deadline);

// "pinned_<role>_held_identity_changed", "pinned_<role>_path_identity_changed", or the open
// errors of a fresh metadata open of the held final path.
[[nodiscard]] common::Result<void> verify_pinned_entry(const PinnedEntry& entry, std::string_view role,
                                                       const platform::FileFacts* same_volume = nullptr);

// Hashes every handle on up to 8 worker threads (2 in background mode, which also puts each
// worker in the idle I/O class and lowest CPU priority); one result per handle in input order.
// The handles are closed. A result that no worker produced is "tree_hash_worker_panicked"
// (also when the system refused a worker thread).
[[nodiscard]] std::vector<common::Result<std::string>> hash_held_files_in_parallel(
    std::vector<platform::UniqueFd> handles, bool background);

// The worker count for `files` handles: min(files (at least 1), available parallelism,
// 2 in background mode else 8).
[[nodiscard]] std::size_t hashing_worker_count(std::size_t files, bool background, unsigned parallelism);

}  // namespace quillory::runtime
