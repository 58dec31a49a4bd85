#pragma once
// Steps that several async commands share: the answer records their tasks write back to the
// interface, the dropped-folder expansion, the first-conversation flag and the failure line of
// set_main_scene. The work in between belongs to the owning subsystems.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "framework/app.h"

namespace quillory::dispatch {
class Dispatcher;
}  // namespace quillory::dispatch

namespace quillory::lib {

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

// {"state", "totalBytes", "fetchedBytes", "reason"}: the fetch state ("unavailable",
// "fetching", "ready", "held"); counts and reason null when not known.
struct RequiredUpdateFetchAnswer {
  std::string state;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint64_t> fetched_bytes;
  std::optional<std::string> reason;
};
nlohmann::ordered_json write_required_update_fetch_answer(const RequiredUpdateFetchAnswer& answer);

// The process-wide flag that the interface showed its first conversation; set once, never
// cleared, read by the launch outcome record.
void note_first_conversation_event(std::string_view event_name);
bool first_conversation_shown();

// Writes "set_main_scene_failed:<error>" to standard error and hands the error back.
common::ErrorText log_set_main_scene_failure(common::ErrorText error);

// The failure of a browser file transfer whose exchange folder cannot be resolved.
inline constexpr std::string_view kBrowserFilesUnavailable = "browser_files_unavailable";

// A click on a local-model download notice: brings the window "main" to the front with the
// focus (failures ignored) and emits "local-models:open" with {"downloadId"}.
void on_model_download_notice_clicked(const framework::AppHandle& app, const std::string& download_id);

// The action of an activated turn notice: "play" when its activation arguments are exactly
// "play", else (unreadable arguments included) "body".
std::string_view turn_notice_action(const std::optional<std::string>& activation_arguments);

// Registers expand_dropped_folders.
void register_command_step_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quillory::lib
