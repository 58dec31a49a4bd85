#include "lib/command_registration.h"

#include "chat/commands.h"
#include "director/attachment_commands.h"
#include "lib/app_state.h"
#include "lib/dispatch_answered_commands.h"
#include "lib/main_page_signal.h"
#include "lib/shell_commands.h"
#include "native/commands.h"

namespace quillory::lib {

namespace {

common::Result<std::filesystem::path> managed_database_path(const dispatch::CommandCall& call) {
  auto state = dispatch::read_argument<std::shared_ptr<AppState>>(call, "state");
  if (!state) return std::unexpected(state.error());
  return (*state)->db_path;
}

std::optional<std::filesystem::path> managed_support_folder(const dispatch::CommandCall& call) {
  auto state = dispatch::read_argument<std::shared_ptr<AppState>>(call, "state");
  if (!state || (*state)->support_dir.empty()) return std::nullopt;
  return (*state)->support_dir;
}

std::shared_ptr<const director::EditorDockSlot> managed_editor_dock(const dispatch::CommandCall& call) {
  auto state = dispatch::read_argument<std::shared_ptr<AppState>>(call, "state");
  if (!state) return nullptr;
  return (*state)->editor_dock;
}

// The chat's attachment file dialog is not built yet: the picker answers that it is not there
// instead of pretending the user chose nothing.
common::Result<std::vector<std::string>> attachment_picker_not_built(const std::optional<framework::AppHandle>&,
                                                                     bool) {
  return common::fail("attachment_picker_unavailable");
}

}  // namespace

std::unique_ptr<dispatch::Dispatcher> make_command_dispatcher(dispatch::AsyncRuntime& runtime) {
  auto dispatcher = std::make_unique<dispatch::Dispatcher>(runtime);
  // The shell's and the dispatcher's own commands.
  register_dispatcher_commands(*dispatcher);
  register_shell_commands(*dispatcher);
  // Each feature module registers the commands it owns.
  chat::register_commands(*dispatcher,
                          chat::ChatCommandHooks{.database_path = managed_database_path,
                                                 .support_folder = managed_support_folder,
                                                 .editor_dock = managed_editor_dock,
                                                 .first_full_snapshot_served = [] {
                                                   main_page_start_signal().note_first_app_snapshot();
                                                 }});
  director::register_attachment_commands(
      *dispatcher, director::AttachmentCommandHooks{.support_folder = managed_support_folder,
                                                    .show_attachment_picker = attachment_picker_not_built,
                                                    .read_clipboard_picture =
                                                        director::read_clipboard_picture_on_main_thread});
  native::register_commands(*dispatcher);
  return dispatcher;
}

}  // namespace quillory::lib
