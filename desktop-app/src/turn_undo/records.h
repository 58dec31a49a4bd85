#pragma once
// The turn undo records that other subsystems read back: a snapshot of a project's files
// ("before.json" / "after.json" of a turn), its per-file entries, and one saved file of an
// operation's rollback. Readers are plain functions of the text; none keeps state.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/record_reader.h"
#include "path_policy/identity.h"
#include "path_policy/identity_field.h"

namespace quillory::turn_undo {

inline constexpr std::string_view kTurnUndoSchema = "quillory.turnUndo.v1";

// One file of a snapshot. Unknown keys are passed over.
struct Entry {
  std::string sha256;  // hexadecimal SHA-256 of the content
  std::uint64_t bytes = 0;
  std::uint64_t modified_ns = 0;
  bool kept = false;  // a copy lies in the snapshot's blobs folder under its digest
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Unknown keys are passed over; `turn` absent or null is none; in `files` a path given twice
// keeps its later entry.
struct TurnUndoSnapshot {
  std::string schema;
  std::int64_t taken_at_unix_ms = 0;
  std::optional<std::string> turn;
  std::map<std::string, Entry> files;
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

// The snapshot at `path` when the file reads whole, parses and carries the turn undo schema;
// none otherwise (no reason is kept: the undo operations answer with their own codes).
[[nodiscard]] std::optional<TurnUndoSnapshot> read_turn_snapshot(const std::filesystem::path& path);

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
struct RecordFields<turn_undo::OperationRollbackFile> {
  using R = turn_undo::OperationRollbackFile;
  static constexpr std::string_view name = "OperationRollbackFile";
  static constexpr auto fields = std::make_tuple(
      field("targetRelative", &R::target_relative), field("targetFilesystemIdentity", &R::target_filesystem_identity),
      field("snapshotRelative", &R::snapshot_relative), field("bytes", &R::bytes), field("sha256", &R::sha256));
};

}  // namespace quillory::common
