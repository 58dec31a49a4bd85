#pragma once
// What the user can do with recorded turns: see a turn's changes, undo and redo the last reply,
// revert a turn and redo the revert, revert one file or one hunk, and read both versions of a
// file. Undo, redo and the reverts hold the chat folder's lock for their whole run and refuse
// with "turn_undo_turn_running" while a capture bracket is open on the game.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "turn_undo/records.h"
#include "turn_undo/services.h"

namespace quillory::turn_undo {

struct TurnFileChangeRow {
  std::string path;
  std::string change;  // "added", "deleted", "modified"
  std::optional<LineCount> lines;
  std::string now;  // "asLeft", "reverted", "changedSince"
  bool revertible = false;
  std::vector<std::string> by;
  std::vector<std::string> over;
};

[[nodiscard]] common::Result<std::vector<TurnFileChangeRow>> list_turn_changes(
    const std::filesystem::path& support_folder, std::string_view chat_id, const path_policy::ProjectRoot& root,
    std::string_view turn_id);

struct UndoLastReplyResult {
  std::vector<std::string> restored;
  std::vector<std::string> set_aside;
  std::vector<std::string> changed_since;
  std::vector<std::string> not_restored;
  std::optional<std::string> folder;
};

struct RedoResult {
  std::vector<std::string> restored;
  std::vector<std::string> removed;
  std::vector<std::string> changed_since;
};

[[nodiscard]] common::Result<UndoLastReplyResult> undo_last_reply_in_project(
    const std::filesystem::path& support_folder, std::string_view chat_id, const path_policy::ProjectRoot& root,
    const TurnUndoServices& services);
[[nodiscard]] common::Result<RedoResult> redo_last_reply_in_project(const std::filesystem::path& support_folder,
                                                                    std::string_view chat_id,
                                                                    const path_policy::ProjectRoot& root,
                                                                    const TurnUndoServices& services);
[[nodiscard]] std::optional<std::uint64_t> count_undone_files(const std::filesystem::path& support_folder,
                                                              std::string_view chat_id);
[[nodiscard]] std::optional<std::uint64_t> apply_turn_undo_or_redo(const std::filesystem::path& support_folder,
                                                                   std::string_view chat_id);

struct TurnRevertResult {
  std::vector<std::string> restored;
  std::vector<std::string> removed;
  std::vector<std::string> changed_since;
  std::vector<std::string> not_restored;
  std::optional<std::string> folder;
};

struct TurnSummary {
  std::string turn;
  std::uint64_t files = 0;
  std::optional<std::uint64_t> added;
  std::optional<std::uint64_t> removed;
  bool reverted = false;
};

[[nodiscard]] common::Result<TurnRevertResult> revert_turn_in_project(const std::filesystem::path& support_folder,
                                                                      std::string_view chat_id,
                                                                      const path_policy::ProjectRoot& root,
                                                                      std::string_view turn_id);
[[nodiscard]] common::Result<RedoResult> redo_turn_revert_in_project(const std::filesystem::path& support_folder,
                                                                     std::string_view chat_id,
                                                                     const path_policy::ProjectRoot& root,
                                                                     std::string_view turn_id);
[[nodiscard]] std::vector<TurnSummary> list_recorded_turns(const std::filesystem::path& support_folder,
                                                           std::string_view chat_id);

struct FileRevertResult {
  std::string path;
  std::optional<std::string> folder;
  bool changed_since = false;
};

struct TurnFileVersions {
  std::optional<std::string> before;
  std::optional<std::string> after;
  std::optional<std::string> unreadable;  // "notKept", "tooLarge", "binary"
};

[[nodiscard]] common::Result<FileRevertResult> revert_turn_file_in_project(const std::filesystem::path& support_folder,
                                                                           std::string_view chat_id,
                                                                           const path_policy::ProjectRoot& root,
                                                                           std::string_view turn_id,
                                                                           std::string_view path);
[[nodiscard]] common::Result<void> revert_turn_file_hunk_in_project(
    const std::filesystem::path& support_folder, std::string_view chat_id, const path_policy::ProjectRoot& root,
    std::string_view turn_id, std::string_view path, std::uint64_t after_start,
    const std::vector<std::string>& after_lines, const std::vector<std::string>& before_lines);
[[nodiscard]] common::Result<TurnFileVersions> read_turn_file_versions(const std::filesystem::path& support_folder,
                                                                       std::string_view chat_id,
                                                                       std::string_view turn_id,
                                                                       std::string_view path);

}  // namespace quillory::turn_undo
