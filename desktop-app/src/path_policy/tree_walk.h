#pragma once
// The one walker under every scan of a project: it lists folders by handle beneath a held
// root, reads every entry's facts by its single name from its folder's descriptor without
// following links, proves each one is a plain file or folder on the root's volume, records its
// identity, opens (and checks again) only the folders it walks into, and stops at a depth,
// entry or byte limit. Also the listing primitive and the small folder tests it relies on.

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "path_policy/identity.h"
#include "path_policy/project_root.h"
#include "platform/directory_enumerator.h"
#include "platform/file_facts.h"
#include "platform/unique_fd.h"

namespace quillory::path_policy {

inline constexpr std::uint64_t scan_no_limit = std::numeric_limits<std::uint64_t>::max();
// However deep a caller allows, a walk never goes below this many levels: each level holds
// descriptors and a listing buffer, so a deliberately deep tree must not exhaust either. A
// deeper entry fails like any other depth limit ("project_rooted_scan_depth_limit_exceeded").
inline constexpr std::uint64_t scan_depth_cap = 256;

// The caller's limits; scan_no_limit means none (the depth still stops at scan_depth_cap).
struct ScanLimits {
  std::uint64_t max_entries = scan_no_limit;      // files and folders together
  std::uint64_t max_total_bytes = scan_no_limit;  // sum of the sizes of plain files
  std::uint64_t max_depth = scan_no_limit;        // components of an entry's relative path

  static ScanLimits unlimited() { return {}; }
};

// One entry a scan found. relative_path joins the names below the scan's start with '/'.
struct ScannedEntry {
  FilesystemIdentity identity;
  std::string relative_path;
  bool is_directory = false;
};
using ScanEntry = ScannedEntry;

// A scanned entry without its identity, as the listing forms answer it.
struct ListedEntry {
  std::string relative_path;
  bool is_directory = false;
  friend bool operator==(const ListedEntry&, const ListedEntry&) = default;
};

// Visitors, owned by the caller, who keeps what a scan recorded in them also when it fails.
// Folders for which `prune` answers true are neither walked nor listed.
struct PruneFilter {
  std::function<bool(std::string_view relative_path)> prune;
};
// Ends the scan, successfully, at the first plain file (or at the first spot that cannot be
// looked into, which may hide one).
struct AnyFileProbe {
  bool found = false;
};
// Records the spots that cannot be read and goes on; skips hidden folders other than the
// product folder at the top, and nested engine projects (folders holding "project.godot").
struct ProjectContent {
  std::vector<std::string> unreadable;
};
using ScanVisitor = std::variant<PruneFilter, AnyFileProbe, ProjectContent>;

// What a walk gathers, updated in place. Times are whole seconds since 1970-01-01 UTC.
struct ProjectScan {
  std::vector<ScannedEntry> entries;  // each folder after its contents, in listing order
  std::uint64_t entry_count = 0;
  std::uint64_t total_file_bytes = 0;
  std::int64_t oldest_modified = 0;
  std::int64_t newest_modified = 0;
  std::vector<std::string> passed_links;  // links passed over (only when links are tolerated)
};

// How one walk runs.
struct WalkSettings {
  ScanLimits limits;
  bool tolerate_links = false;  // pass links over (recording them) instead of failing
  ScanVisitor* visitor = nullptr;
  // An entry that vanished or stayed locked is normally left out; with `strict` it fails the
  // walk ("project_rooted_scan_open_entry_failed:" + system text), for callers that must
  // prove that nothing is left.
  bool strict = false;
  // The root folder's facts, when the caller has read them: entries on the same device then
  // have their facts read with one call.
  std::optional<platform::FileFacts> root_facts;
  // Told of every plain file right after it is appended (its index in `entries` and the facts
  // the walk read by its name), so a caller can judge an unchanged file without opening it.
  std::function<void(std::size_t index, const platform::FileFacts& facts)> on_file;
};

// Walks the folder held by `folder` (the scan's start, `relative_path` empty there) depth
// first with an explicit stack, appending to `scan`. Consults `stop` at the start of every
// folder, before every record, after every entry appended and at the end of every listing.
// Errors (the first ends the walk): "project_rooted_scan_open_failed:", "..._read_failed:",
// "project_path_windows_component_invalid", "..._depth_limit_exceeded",
// "..._entry_limit_exceeded", "..._byte_limit_exceeded", "..._open_entry_failed:",
// "..._special_file_rejected:" + path, "project_handle_metadata_failed:",
// "..._reparse_rejected:" + path, "..._entry_changed:" + path (each "project_rooted_scan_"),
// "project_path_volume_changed", the identity read's texts, and the stop check's text.
[[nodiscard]] common::Result<void> walk_project_tree(int folder, std::string_view relative_path,
                                                     const ProjectRoot& root, ProjectScan& scan,
                                                     const WalkSettings& settings, const StopCheck& stop);

// Whole seconds since 1970-01-01 UTC of a time in nanoseconds, truncated toward zero.
[[nodiscard]] std::int64_t whole_seconds_of(std::int64_t nanoseconds);

// True when the open entry is a link that names another place (on this platform every
// symbolic link); "project_rooted_scan_reparse_tag_failed:" + system text when unreadable.
[[nodiscard]] common::Result<bool> is_name_surrogate_reparse_point(int handle);

// True when the folder holds a plain file named exactly "project.godot" (a nested engine
// project); a link of that name is not one. Errors: "project_rooted_scan_open_entry_failed:",
// "project_rooted_scan_special_file_rejected:project.godot".
[[nodiscard]] common::Result<bool> holds_godot_project_file(int folder);

// Removes, bottom up, every empty folder beneath and including the folder at `path` (a folder
// the program filled itself); files are never removed, links never entered, failures ignored.
void prune_empty_directories(std::string_view path);

// The listing of one folder, one record at a time (see platform/directory_enumerator.h).
using DirectoryEnumerator = platform::DirectoryEnumerator;
using DirectoryRecord = platform::DirectoryRecord;
// Takes over an open folder descriptor (not path-only) and starts its listing.
[[nodiscard]] DirectoryEnumerator new_directory_enumerator(platform::UniqueFd listing);
// The next record, none at the end, or the error whose text is the system's or
// "directory record invalid".
[[nodiscard]] std::expected<std::optional<DirectoryRecord>, platform::ListingError> next_directory_record(
    DirectoryEnumerator& enumerator);

}  // namespace quillory::path_policy
