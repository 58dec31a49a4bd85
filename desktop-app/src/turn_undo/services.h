#pragma once
// What turn undo takes from modules above it. The owners fill their parts (native: which
// project paths belong to the game; account: which turn reports name a file); a caller hands the
// filled struct in, and tests hand in the real owners.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillory::turn_undo {

// A report of a turn: the path it names and the label of the agent that wrote it.
using ReportLabel = std::pair<std::string, std::string>;

struct TurnUndoServices {
  // False for the app's private paths (slash form), which are never captured, undone or reverted.
  std::function<bool(std::string_view slash_path)> is_game_project_file;
  // The labels of the reports that name the file, in list order, each once.
  std::function<std::vector<std::string>(std::string_view path, const std::vector<ReportLabel>& reports)>
      report_labels_for_path;
  // Files and folders a capture's scan may meet before it fails; only tests set it lower.
  std::uint64_t scan_entry_limit = 200000;
};

}  // namespace quillory::turn_undo
