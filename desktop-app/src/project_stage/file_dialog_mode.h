#pragma once
// The file-dialog helper process: the program started with "--quillory-file-dialog <ask>"
// shows one native file dialog with no owner window, writes the chosen paths as one JSON line
// {"paths":[...]} to standard output and ends. The app runs its dialogs this way so that a
// dialog never blocks the app's own event loop.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quillory::project_stage {

inline constexpr std::string_view kFileDialogOption = "--quillory-file-dialog";

struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const FileDialogFilter&, const FileDialogFilter&) = default;
};

// The ask: kind "file", "files", "folder" or "save"; the rest as the dialog shows it.
struct FileDialogAsk {
  std::string kind;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::optional<std::string> file_name;
  std::vector<FileDialogFilter> filters;
  bool can_create_directories = false;
  friend bool operator==(const FileDialogAsk&, const FileDialogAsk&) = default;
};

// Strict reading: one JSON object; "kind" (string), "filters" (array of [name, [extensions]])
// and "canCreateDirectories" (boolean) required; "title", "defaultPath", "fileName" a string or
// null; repeated keys and wrong types refused ("file_dialog_ask_invalid"). Other keys ignored.
common::Result<FileDialogAsk> parse_file_dialog_ask(std::string_view text);

// {"paths":[...]} on one line, ending in "\n".
std::string file_dialog_answer_line(const std::vector<std::string>& paths);

// nullopt when the first argument is not the option; 2 when the ask is missing, invalid or of
// another kind; 1 when no dialog can be shown (no display); 0 after the answer was written
// (also after a cancel).
std::optional<int> file_dialog_mode();
std::optional<int> file_dialog_mode_for(const std::vector<std::string>& arguments);

}  // namespace quillory::project_stage
