#pragma once
// Recording a turn: the capture of a game's files (shared with undo and redo, which use a
// recorded snapshot only to avoid hashing unchanged files), the start-of-turn scan that writes
// "before.json" and keeps content copies, and the end-of-turn snapshot that writes
// "after.json" and the turn record with its changed-line counts and report labels.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "turn_undo/records.h"
#include "turn_undo/services.h"
#include "turn_undo/store.h"

namespace quillory::turn_undo {

using FileEntries = std::map<std::string, Entry>;

// Every game file beneath the root with its entry. With `blobs_folder`, small files get a kept
// copy (the first copy failure lands in `copy_warning`). Errors: the scan's,
// "turn_undo_scan_stopped", "turn_undo_metadata_failed:", "turn_undo_read_failed:", hashing's.
[[nodiscard]] common::Result<FileEntries> capture_project_files(
    const path_policy::ProjectRoot& root, const TurnUndoSnapshot* previous,
    const std::optional<std::filesystem::path>& blobs_folder, std::optional<std::string>& copy_warning,
    const std::function<bool()>& stop_test, const TurnUndoServices& services);

// Start of a turn: clears the last-turn records and writes a new "before.json", keeping copies.
// Failures are logged and reported, never returned. The bracket it opens stays open until the
// caller hands it to write_turn_snapshot or drops it.
[[nodiscard]] CaptureBracket scan_turn_files(const std::filesystem::path& support_folder, std::string_view chat_id,
                                             const path_policy::ProjectRoot& root, std::string_view turn_id,
                                             const std::function<bool()>& stop_test,
                                             const TurnUndoServices& services);

struct TurnReports {
  std::optional<std::string> turn_id;
  std::vector<ReportLabel> by;
  std::vector<ReportLabel> over;
  std::optional<std::vector<std::string>> reported_paths;
};

// End of a turn: writes "after.json" and the turn record; closes the bracket.
void write_turn_snapshot(CaptureBracket bracket, const std::filesystem::path& support_folder,
                         std::string_view chat_id, const path_policy::ProjectRoot& root, const TurnReports& reports,
                         const TurnUndoServices& services);

// The paths in exactly one map or whose digests differ, in byte order.
[[nodiscard]] std::vector<std::string> paths_that_differ(const FileEntries& before, const FileEntries& after);

// Lines added and removed between two kept versions; none when a side cannot be read as text
// or the two differ by more than 5000 line edits.
[[nodiscard]] std::optional<LineCount> count_changed_lines(const std::filesystem::path& blobs_folder,
                                                           const std::optional<Entry>& before,
                                                           const std::optional<Entry>& after);
// The count over two texts, apart for tests.
[[nodiscard]] std::optional<LineCount> count_text_line_changes(std::string_view before, std::string_view after);

}  // namespace quillory::turn_undo
