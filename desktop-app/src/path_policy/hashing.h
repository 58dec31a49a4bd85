#pragma once
// The file-system side of turn undo: the SHA-256 of one file beneath a held root, proven to be
// taken from one unchanged file; the index of a project's game files, reusing the digests of
// unchanged files and keeping content copies of small files; reading a kept copy back; the
// slash text of a relative path; and moving an entry beneath the root into a folder.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quillory::path_policy {

class ProjectRoot;

// One file of a turn-undo index.
struct Entry {
  std::string sha256;             // 64 lowercase hex digits
  std::uint64_t bytes = 0;        // size when the digest was taken
  std::uint64_t modified_ns = 0;  // later of mtime and ctime, ns since 1970-01-01 UTC (0 before it)
  bool kept = false;              // a copy named by the digest is in the copies folder
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Slash path -> entry, keys in byte order.
using TurnFileIndex = std::map<std::string, Entry>;

inline constexpr std::uint64_t turn_copy_largest_file = 33554432;       // 32 MiB
inline constexpr std::uint64_t turn_copy_budget_per_build = 536870912;  // 512 MiB
inline constexpr std::uint64_t turn_scan_entry_limit = 200000;

// What the turn-undo layer supplies to an index build.
struct TurnIndexServices {
  // False for the app's own and the system's paths (slash form); only other files are indexed.
  std::function<bool(std::string_view slash_path)> is_game_file;
  // True to leave a folder (relative path) out of the scan.
  std::function<bool(std::string_view relative_path)> skip_folder;
  // Writes one content copy at `copy_path`; its failure is handed to keep_copy_failure.
  // Without it no copy is written and entries are not kept.
  std::function<common::Result<void>(const std::string& copy_path, std::span<const std::uint8_t> bytes)> write_copy;
  // Receives a failed copy write (the caller keeps the first).
  std::function<void(common::ErrorText failure)> keep_copy_failure;
  // Asked before every file and inside the scan; true ends the build with "turn_undo_scan_stopped".
  std::function<bool()> should_stop;
  // Files and folders the scan may meet; only tests set it lower.
  std::uint64_t max_entries = turn_scan_entry_limit;
};

// The names of a relative path joined with '/'; none for no name, an absolute path, a "." or
// ".." component, or a name that is not valid UTF-8.
[[nodiscard]] std::optional<std::string> relative_path_slash_text(std::string_view relative_path);

// The digest of the plain single-named file at `relative_path`, retried (after 50 ms, three
// attempts in all) while the file changes under the read. Errors: those of
// project_rooted_file_sha256 (file_facts.h), "project_rooted_hash_identity_changed" after the
// third change.
[[nodiscard]] common::Result<std::string> project_rooted_hash_file_guarded(const ProjectRoot& root,
                                                                           std::string_view relative_path);

// The digest of the file at `relative_path`; none when it cannot be opened as a plain file
// with one name (it counts as absent). With `previous` of equal size and modification time,
// its digest is answered without reading the file. Errors: "turn_undo_metadata_failed:" +
// system text and those of the guarded hashing.
[[nodiscard]] common::Result<std::optional<std::string>> project_rooted_hash_file(const ProjectRoot& root,
                                                                                  std::string_view relative_path,
                                                                                  const Entry* previous);

// Indexes every game file beneath the root (services.max_entries entries, depth 64, links
// passed over, folders skipped by services.skip_folder), in one walk: a file whose size and
// stamp as the walk read them by name match its previous entry is reused without being opened. With `copies_folder`, files up to 32 MiB get a
// content copy named by their digest (at most 512 MiB written per build, existing copies
// never written again). Errors: the scan's, "turn_undo_scan_stopped",
// "turn_undo_metadata_failed:", "turn_undo_read_failed:" + slash path + ":" + system text,
// and the guarded hashing's. A failed copy write never fails the build.
[[nodiscard]] common::Result<TurnFileIndex> hash_file_beneath_root(const ProjectRoot& root,
                                                                   const TurnFileIndex* previous,
                                                                   const std::optional<std::string>& copies_folder,
                                                                   const TurnIndexServices& services);

// The bytes of the kept copy of `entry`, or none: not kept, unreadable ("turn_undo_copy_missing:"
// + label + ":" + system text on standard error) or damaged ("turn_undo_copy_damaged:" + label).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_kept_copy(std::string_view copies_folder,
                                                                      std::string_view label, const Entry& entry);

// Moves the entry at `relative_path` to `folder_path` + "/" + `relative_path`, first making the
// folders on the way (as project_rooted_create_dir_all). Errors: those of the folder creation
// and of rename_new_by_handle_checked.
[[nodiscard]] common::Result<void> project_rooted_create_dir_all_inst3(const ProjectRoot& root,
                                                                       std::string_view folder_path,
                                                                       std::string_view relative_path);

}  // namespace quillory::path_policy
