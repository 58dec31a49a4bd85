#pragma once
// The five interface commands that collect a director message's attachments before it is sent:
// dropped and picked files are checked where they are; the clipboard picture, pasted Base64
// and pasted text are staged first. Each answers a JSON array of attachment records or an
// error text "director_attachment_" + code; none touches a chat or the state database.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "framework/app.h"

namespace quillory::dispatch {
struct CommandCall;
class Dispatcher;
}  // namespace quillory::dispatch

namespace quillory::director {

// The answer of a blocking task that failed, per command, followed by the pool's wording.
inline constexpr std::string_view kAttachmentPickerFailed = "director_attachment_picker_failed:";
inline constexpr std::string_view kAttachmentClipboardFailed = "director_attachment_clipboard_failed:";
inline constexpr std::string_view kAttachmentStagingTaskFailed = "director_attachment_staging_failed:";

// The file dialog for attachments: the chosen paths (empty when the user chose none) or the
// dialog's error text. Runs on the blocking pool. `app` is the running application, when any.
using AttachmentPicker = std::function<common::Result<std::vector<std::string>>(
    const std::optional<framework::AppHandle>& app, bool images_allowed)>;

// A picture on the system clipboard, when there is one.
using ClipboardPictureReader = std::function<std::optional<std::string>(const std::optional<framework::AppHandle>& app)>;

// What the attachment commands ask of the program around them; all are called on the blocking
// pool.
struct AttachmentCommandHooks {
  // The application support folder, beneath which pasted content is staged.
  std::function<std::optional<std::filesystem::path>(const dispatch::CommandCall& call)> support_folder;
  AttachmentPicker show_attachment_picker;
  ClipboardPictureReader read_clipboard_picture;
};

// Reads the clipboard picture on the application's main thread and waits for it; none when
// there is no application or its event loop has ended.
[[nodiscard]] std::optional<std::string> read_clipboard_picture_on_main_thread(
    const std::optional<framework::AppHandle>& app);

// Registers inspect_dropped_attachments, pick_director_attachments, paste_director_attachments,
// stage_pasted_attachment and stage_text_attachment.
void register_attachment_commands(dispatch::Dispatcher& dispatcher, AttachmentCommandHooks hooks);

}  // namespace quillory::director
