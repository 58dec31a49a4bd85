#pragma once
// Listing the entries of a held folder through its descriptor, never through its path: the
// sorted names within a limit, whether it is empty, the two filtered listings of leftovers,
// and one folder step of the director's asset search. Each listing reads a fresh descriptor
// of the folder, so the held one is never disturbed and listings may run side by side.

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "path_policy/rooted_read.h"
#include "platform/directory_enumerator.h"
#include "platform/system_error.h"

namespace quillory::path_policy {

// A listing of the folder `held_directory` holds, through a descriptor of its own.
[[nodiscard]] platform::SysResult<platform::DirectoryEnumerator> new_directory_enumerator(int held_directory);

// "project_root_enumerate_open_failed:" + the system text: a listing that could not be opened.
[[nodiscard]] common::ErrorText project_root_enumerate_open_error(const platform::SystemError& error);

// The names in the held folder, ordered by their UTF-16 code units (no case folding), at most
// `limit` of them. Errors: the identity read's text, "project_root_binding_held_changed",
// "project_root_enumerate_failed:" + text, "project_root_enumerate_limit",
// "project_root_enumerate_name_invalid".
[[nodiscard]] common::Result<std::vector<std::string>> enumerate_bound_root(const ProjectRoot& directory,
                                                                            std::uint64_t limit);

// True when the held folder has no entry. Error: "project_root_enumerate_failed:" + text.
[[nodiscard]] common::Result<bool> held_root_is_empty(const ProjectRoot& directory);

// Appends the names of leftover history-purge folders (".director-history-purge-...") to `out`.
// Errors: the identity read's text, "project_root_binding_held_changed",
// "project_root_enumerate_open_failed:", "project_root_enumerate_record_invalid",
// "project_root_enumerate_failed:", "project_root_enumerate_name_invalid". On failure `out`
// may already hold some names; the caller then acts on none of them.
[[nodiscard]] common::Result<void> list_history_purge_entries(const ProjectRoot& directory,
                                                              std::vector<std::string>& out);

// Appends the names that begin with "quillory-" (compared byte for byte) and are not among
// `owned` to `out`. Errors as list_history_purge_entries.
[[nodiscard]] common::Result<void> list_stale_product_entries(const ProjectRoot& directory,
                                                              std::span<const std::string> owned,
                                                              std::vector<std::string>& out);

// One queued folder of the director asset search.
struct AssetSearchDirectory {
  ProjectRoot directory;
  std::string relative_path;  // '/' between names; empty for the project folder itself
  std::uint32_t depth = 0;
};

// Makes a search result of a matching file: true when a result was added, false when the file
// could not be used (it is then counted as skipped). `relative_path` uses '/'.
using AssetCandidateBuilder = std::function<bool(RootedReadStream& file, std::string_view relative_path)>;

// The state of one asset search, owned by the search and handed to every folder step.
struct AssetSearchContext {
  StopCheck stop;
  std::uint64_t visited = 0;
  std::uint64_t visit_limit = 4096;
  std::uint32_t depth_limit = 64;
  bool truncated = false;
  std::uint64_t skipped = 0;
  std::deque<AssetSearchDirectory> queue;
  std::vector<std::string> terms;  // lower case; a file must match every one
  std::uint64_t results = 0;
  std::uint64_t result_limit = 0;
  AssetCandidateBuilder build_candidate;
};

enum class AssetSearchStep { go_on, stop };

// Lists one queued folder: hidden names are passed over, folders are queued one level deeper
// (below the depth limit; beyond it the search is marked truncated), and files whose name and
// path hold every search term go to the candidate builder. Answers stop when the visit or
// result limit is reached. Errors: the listing's texts as list_history_purge_entries, the stop
// check's text, the folder checks' texts, "project_rooted_directory_identity_invalid".
[[nodiscard]] common::Result<AssetSearchStep> visit_directory_for_asset_search(const AssetSearchDirectory& directory,
                                                                              AssetSearchContext& context);

}  // namespace quillory::path_policy
