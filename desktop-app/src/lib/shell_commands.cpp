#include "lib/shell_commands.h"

#include "director/cancel_tokens.h"
#include "director/dock_panels.h"
#include "framework/quillory_version.h"
#include "dispatch/dispatcher.h"
#include "native/os_version.h"
#include "project_stage/asset_search_generations.h"

namespace quillory::lib {

common::Result<void> cancel_folder_check(std::string check_id) {
  director::cancel_registered_token(check_id);
  return common::ok();
}

std::optional<std::string> take_pending_dock_panel(std::string chat_id) {
  return director::take_pending_dock_panel_entry(chat_id);
}

common::Result<void> cancel_director_asset_search(std::string chat_id) {
  project_stage::end_director_asset_searches(chat_id);
  return common::ok();
}

nlohmann::ordered_json about_app() {
  nlohmann::ordered_json facts;
  facts["version"] = std::string(kVersion);
  facts["commit"] = std::string(build_commit_id());
  if (auto version = native::windows_version_text()) {
    facts["os"] = "Linux " + *version;
  } else {
    facts["os"] = nullptr;
  }
  return facts;
}

void register_shell_commands(dispatch::Dispatcher& dispatcher) {
  dispatcher.add_sync<"about_app">(about_app);
  dispatcher.add_sync<"cancel_director_asset_search">(cancel_director_asset_search);
  dispatcher.add_sync<"cancel_folder_check">(cancel_folder_check);
  dispatcher.add_sync<"take_pending_dock_panel">(take_pending_dock_panel);
}

}  // namespace quillory::lib
