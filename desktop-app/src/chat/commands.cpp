#include "chat/commands.h"

#include "director/dock_panels.h"
#include "dispatch/dispatcher.h"
#include "local_state/connection.h"
#include "local_state/settings.h"

namespace quillory::chat {

common::Result<std::string> set_close_during_turn_body(const std::filesystem::path& db_path, std::string_view choice) {
  auto connection = local_state::open_local_state_db(db_path);
  if (!connection) return std::unexpected(connection.error());
  if (auto written = local_state::write_close_during_turn_answer(*connection, choice); !written) {
    return std::unexpected(written.error());
  }
  return local_state::read_close_during_turn_answer(*connection);
}

void register_commands(dispatch::Dispatcher& dispatcher, ChatCommandHooks hooks) {
  dispatcher.add_sync<"set_pending_dock_panel">(director::set_pending_dock_panel);
  dispatcher.add_async<"set_close_during_turn">(
      [database_path = std::move(hooks.database_path)](dispatch::CommandCall& call) -> dispatch::CommandOutcome {
        auto db_path = database_path(call);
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
