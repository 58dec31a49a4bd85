#pragma once
// The project commands' own steps and the commands this module registers: the expansion of
// dropped folders into attachable files, the editor's open and close answers and the failure
// line of set_main_scene.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::dispatch {
class Dispatcher;
}  // namespace quillory::dispatch

namespace quillory::native {

// {"pid"}: the started or reused engine editor (open_project_in_editor).
nlohmann::ordered_json write_editor_open_answer(std::uint32_t pid);

// The most dropped paths listed; the rest are counted in leftOut.
inline constexpr std::size_t kDroppedPathsListed = 8;

struct DroppedPaths {
  std::vector<std::string> files;
  std::uint64_t left_out = 0;
};
nlohmann::ordered_json write_dropped_paths(const DroppedPaths& dropped);

// Whether a file name's extension is one that chats take as an attachment (png, jpg, jpeg,
// gif, webp, txt, md, json, gd, tscn, cs; any case).
bool is_chat_attachment_name(std::string_view file_name);

// Expands each dropped folder into its attachable files (one level, sorted by path); other
// paths are kept unchanged and unchecked. At most 8 paths are listed. A folder that cannot be
// read fails the whole call: "dropped_folder_unreadable:" + the system text.
common::Result<DroppedPaths> expand_dropped_folders(const std::vector<std::string>& paths);

// {"closed", "reason", "unsaved"}: reason left out when there is none, unsaved when empty.
struct EditorHostCloseAnswer {
  bool closed = false;
  std::optional<std::string> reason;
  std::vector<std::string> unsaved;
};
nlohmann::ordered_json write_editor_host_close_answer(const EditorHostCloseAnswer& answer);

// Writes "set_main_scene_failed:<error>" to standard error and hands the error back.
common::ErrorText log_set_main_scene_failure(common::ErrorText error);

// Registers expand_dropped_folders.
void register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quillory::native
