#pragma once
// The records of a chat's undo folder: the snapshots of a game's files ("before.json" /
// "after.json" of a turn) and their per-file entries, the turn records, what an undo and a
// revert did, and one saved file of an operation's rollback. Readers are plain functions of the
// text (or of one file); writers give the compact text with keys in their fixed order.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/record_reader.h"
#include "common/result.h"
#include "path_policy/hashing.h"
#include "path_policy/identity.h"
#include "path_policy/identity_field.h"

namespace quillory::turn_undo {

inline constexpr std::string_view kTurnUndoSchema = "quillory.turnUndo.v1";

// One version of one file. The index of the project's files in path_policy builds these, so
// both sides share the one type. `modified_ns` is the later of the file's modification and
// status-change times, so that an edit which keeps the modification time is still seen.
using Entry = path_policy::Entry;

// Unknown keys are passed over; `turn` absent or null is none; in `files` a path given twice
// keeps its later entry.
struct TurnUndoSnapshot {
  std::string schema;
  std::int64_t taken_at_unix_ms = 0;
  std::optional<std::string> turn;
  std::map<std::string, Entry> files;
};

struct LineCount {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  friend bool operator==(const LineCount&, const LineCount&) = default;
};

// One file a turn changed; a side is none where the file did not exist.
struct Change {
  std::string path;
  std::optional<Entry> before;
  std::optional<Entry> after;
  std::optional<LineCount> lines;
  std::vector<std::string> by;
  std::vector<std::string> over;
};

struct TurnChanges {
  std::string schema;
  std::string turn;
  std::int64_t taken_at_unix_ms = 0;
  std::vector<Change> changes;
};

struct Undone {
  std::string schema;
  std::vector<std::string> restored;
  std::vector<std::string> set_aside;
  std::optional<std::string> folder;
};

struct RevertedFile {
  std::string path;
  bool set_aside = false;
  std::optional<std::string> left;
};

struct Reverted {
  std::string schema;
  std::optional<std::string> folder;
  std::vector<RevertedFile> files;
};

// One project file that an operation's rollback puts back from its saved copy.
struct OperationRollbackFile {
  std::string target_relative;
  path_policy::FilesystemIdentity target_filesystem_identity;
  std::string snapshot_relative;
  std::uint64_t bytes = 0;
  std::string sha256;
};

// The whole text of a snapshot file: one object, then only white space. Any `schema` reads.
[[nodiscard]] common::ReadResult<TurnUndoSnapshot> read_turn_undo_snapshot(std::string_view text);

// The record at `path` when the file reads whole, parses and carries the turn undo schema;
// none otherwise (no reason is kept: the undo operations answer with their own codes).
[[nodiscard]] std::optional<TurnUndoSnapshot> read_turn_snapshot(const std::filesystem::path& path);
[[nodiscard]] std::optional<TurnChanges> read_turn_record(const std::filesystem::path& path);
[[nodiscard]] std::optional<Undone> read_undone_record(const std::filesystem::path& path);
[[nodiscard]] std::optional<Reverted> read_reverted_record(const std::filesystem::path& path);

// Compact texts, keys in record order; empty `by` / `over` lists and an absent `turn` are left
// out. A text that is not valid UTF-8 fails with "turn_undo_record_failed:" + detail.
[[nodiscard]] common::Result<std::string> snapshot_text(const TurnUndoSnapshot& snapshot);
[[nodiscard]] common::Result<std::string> turn_changes_text(const TurnChanges& record);
[[nodiscard]] common::Result<std::string> undone_text(const Undone& record);
[[nodiscard]] common::Result<std::string> reverted_text(const Reverted& record);

}  // namespace quillory::turn_undo

namespace quillory::common {

template <>
struct RecordFields<turn_undo::Entry> {
  using R = turn_undo::Entry;
  static constexpr std::string_view name = "Entry";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("sha256", &R::sha256), field("bytes", &R::bytes),
                                                 field("modifiedNs", &R::modified_ns), field("kept", &R::kept));
};

template <>
struct RecordFields<turn_undo::TurnUndoSnapshot> {
  using R = turn_undo::TurnUndoSnapshot;
  static constexpr std::string_view name = "TurnUndoSnapshot";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field("schema", &R::schema), field("takenAtUnixMs", &R::taken_at_unix_ms),
                      field("turn", &R::turn, FieldPresence::optional), field("files", &R::files));
};

template <>
struct RecordFields<turn_undo::LineCount> {
  using R = turn_undo::LineCount;
  static constexpr std::string_view name = "LineCount";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("added", &R::added), field("removed", &R::removed));
};

template <>
struct RecordFields<turn_undo::Change> {
  using R = turn_undo::Change;
  static constexpr std::string_view name = "Change";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field("path", &R::path), field("before", &R::before, FieldPresence::optional),
                      field("after", &R::after, FieldPresence::optional),
                      field("lines", &R::lines, FieldPresence::optional),
                      field("by", &R::by, FieldPresence::defaulted_or_null),
                      field("over", &R::over, FieldPresence::defaulted_or_null));
};

template <>
struct RecordFields<turn_undo::TurnChanges> {
  using R = turn_undo::TurnChanges;
  static constexpr std::string_view name = "TurnChanges";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field("schema", &R::schema), field("turn", &R::turn),
                      field("takenAtUnixMs", &R::taken_at_unix_ms), field("changes", &R::changes));
};

template <>
struct RecordFields<turn_undo::Undone> {
  using R = turn_undo::Undone;
  static constexpr std::string_view name = "Undone";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field("schema", &R::schema), field("restored", &R::restored),
                      field("setAside", &R::set_aside), field("folder", &R::folder, FieldPresence::optional));
};

template <>
struct RecordFields<turn_undo::RevertedFile> {
  using R = turn_undo::RevertedFile;
  static constexpr std::string_view name = "RevertedFile";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("path", &R::path), field("setAside", &R::set_aside),
                                                 field("left", &R::left, FieldPresence::optional));
};

template <>
struct RecordFields<turn_undo::Reverted> {
  using R = turn_undo::Reverted;
  static constexpr std::string_view name = "Reverted";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(
      field("schema", &R::schema), field("folder", &R::folder, FieldPresence::optional), field("files", &R::files));
};

template <>
struct RecordFields<turn_undo::OperationRollbackFile> {
  using R = turn_undo::OperationRollbackFile;
  static constexpr std::string_view name = "OperationRollbackFile";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(
      field("targetRelative", &R::target_relative), field("targetFilesystemIdentity", &R::target_filesystem_identity),
      field("snapshotRelative", &R::snapshot_relative), field("sha256", &R::sha256), field("bytes", &R::bytes));
};

}  // namespace quillory::common
