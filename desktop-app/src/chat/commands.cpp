#include "chat/commands.h"

#include "chat/app_snapshot.h"
#include "chat/command_records.h"
#include "director/dock_panels.h"
#include "dispatch/dispatcher.h"
#include "local_state/connection.h"
#include "local_state/settings.h"

namespace quillory::chat {

namespace {

dispatch::CommandOutcome app_snapshot(const ChatCommandHooks& hooks, dispatch::CommandCall& call) {
  auto db_path = hooks.database_path(call);
  if (!db_path) return db_path.error();
  auto chat_id = dispatch::read_argument<std::optional<std::string>>(call, "chatId");
  if (!chat_id) return chat_id.error();
  auto chats_only = dispatch::read_argument<std::optional<bool>>(call, "chatsOnly");
  if (!chats_only) return chats_only.error();
  auto editor_chat = dispatch::read_argument<std::optional<bool>>(call, "editorChat");
  if (!editor_chat) return editor_chat.error();
  auto messages_after = dispatch::read_argument<std::optional<MessagesAfter>>(call, "messagesAfter");
  if (!messages_after) return messages_after.error();

  std::shared_ptr<const director::EditorDockSlot> dock_slot = hooks.editor_dock ? hooks.editor_dock(call) : nullptr;
  AppSnapshotRequest request;
  request.db_path = std::move(*db_path);
  if (hooks.support_folder) request.support_folder = hooks.support_folder(call);
  request.chat_id = std::move(*chat_id);
  if (!request.chat_id && editor_chat->value_or(false) && dock_slot) {
    if (auto dock = director::current_editor_dock(*dock_slot)) request.chat_id = dock->chat_id;
  }
  request.full = !chats_only->value_or(false) && !messages_after->has_value();
  request.messages_after = std::move(*messages_after);

  return dispatch::CommandOutcome::blocking(
      [request = std::move(request), dock_slot = std::move(dock_slot),
       served = hooks.first_full_snapshot_served]() -> dispatch::CommandOutcome {
        auto built = build_app_snapshot(request);
        if (request.full) first_full_snapshot_signal().raise(served);
        if (!built) return built.error();
        if (auto dock = dock_slot ? director::current_editor_dock(*dock_slot) : std::nullopt) {
          built->host_mode = kEditorDockHostMode;
          built->host_chat_id = dock->chat_id;
          built->chat_host = dock->chat_in_window ? "window" : "dock";
        }
        auto text = encode_app_snapshot(*built);
        if (!text) return text.error();
        return dispatch::CommandOutcome::json_text(std::move(*text));
      });
}

}  // namespace

common::Result<std::string> set_close_during_turn_body(const std::filesystem::path& db_path, std::string_view choice) {
  auto connection = local_state::open_local_state_db(db_path);
  if (!connection) return std::unexpected(connection.error());
  if (auto written = local_state::write_close_during_turn_answer(*connection, choice); !written) {
    return std::unexpected(written.error());
  }
  return local_state::read_close_during_turn_answer(*connection);
}

void register_commands(dispatch::Dispatcher& dispatcher, ChatCommandHooks hooks) {
  auto shared = std::make_shared<const ChatCommandHooks>(std::move(hooks));
  dispatcher.add_sync<"set_pending_dock_panel">(director::set_pending_dock_panel);
  dispatcher.add_async<"app_snapshot">(
      [shared](dispatch::CommandCall& call) -> dispatch::CommandOutcome { return app_snapshot(*shared, call); });
  dispatcher.add_async<"set_close_during_turn">([shared](dispatch::CommandCall& call) -> dispatch::CommandOutcome {
    auto db_path = shared->database_path(call);
    if (!db_path) return db_path.error();
    auto choice = dispatch::read_argument<std::string>(call, "choice");
    if (!choice) return choice.error();
    return dispatch::CommandOutcome::blocking(
        [db_path = std::move(*db_path), choice = std::move(*choice)]() -> dispatch::CommandOutcome {
          auto answer = set_close_during_turn_body(db_path, choice);
          if (!answer) return answer.error();
          return nlohmann::json(*answer);
        });
  });
}

}  // namespace quillory::chat
