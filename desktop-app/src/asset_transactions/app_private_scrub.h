#pragma once
// Scrubbing named private files out of one of the app's own folders (for example the home an
// outside coding agent used during a turn): every top-level entry with one of the given names or
// the given name prefix is removed, files and whole folders alike, beneath the held folder only,
// never through a link, within a time limit, and a second listing proves that none is left.

#include <chrono>
#include <span>
#include <string_view>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::asset_transactions {

// Nothing when every matching entry is gone. Errors: "app_private_scrub_contract_invalid" (no
// names, a name not 1 to 160 of ASCII letters, digits, '-', '.', '_', or a prefix not 1 to 80 of
// them), "app_private_scrub_scan_failed" (the folder cannot be listed),
// "app_private_scrub_incomplete" (an entry could not be removed; the rest stay for a later
// call), "app_private_scrub_retry_required" (something still matches, the folder could not be
// flushed, the 5 s limit ran out, or more than 4096 entries matched: a later call goes on).
[[nodiscard]] common::Result<void> scrub_app_private_files(const path_policy::ProjectRoot& folder,
                                                           std::span<const std::string_view> names,
                                                           std::string_view prefix);

// Removes every top-level entry whose name begins with `prefix` (1 to 80 ASCII letters, digits,
// '-', '.', '_'), at most 256 per call, spending at most `budget`. Nothing when none is left.
// Errors: "app_private_cleanup_prefix_invalid", "app_private_cleanup_scan_failed",
// "app_private_cleanup_retry_required." + "work_limit" (the budget ran out),
// "batch_incomplete" (an entry could not be removed) or "entries_remain" (more are left).
[[nodiscard]] common::Result<void> remove_app_private_entries(const path_policy::ProjectRoot& folder,
                                                              std::string_view prefix,
                                                              std::chrono::nanoseconds budget);

}  // namespace quillory::asset_transactions
