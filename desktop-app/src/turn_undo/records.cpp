#include "turn_undo/records.h"

#include "path_policy/project_root.h"
#include "path_policy/rooted_read.h"

namespace quillory::turn_undo {

common::ReadResult<TurnUndoSnapshot> read_turn_undo_snapshot(std::string_view text) {
  return common::read_record_text<TurnUndoSnapshot>(text);
}

std::optional<TurnUndoSnapshot> read_turn_snapshot(const std::filesystem::path& path) {
  auto folder = path_policy::open_project_root(path.parent_path().string());
  if (!folder) return std::nullopt;
  auto bytes = path_policy::project_rooted_read_to_end(*folder, path.filename().string());
  if (!bytes) return std::nullopt;
  auto snapshot =
      read_turn_undo_snapshot(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!snapshot || snapshot->schema != kTurnUndoSchema) return std::nullopt;
  return std::move(*snapshot);
}

}  // namespace quillory::turn_undo
