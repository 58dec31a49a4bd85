#include "director/deletion_reports.h"

#include <optional>
#include <utility>

#include "local_state/chats.h"
#include "local_state/connection.h"
#include "native/path_match.h"
#include "native/project_trash.h"

namespace quillory::director {

namespace {

// A failed clean-up is left to the next party that holds the history alone; the markers it
// works from stay in the database.
std::string history_cleanup_outcome(const std::filesystem::path& db_path, const std::filesystem::path& support_folder,
                                    bool exclusive, const DirectorHistoryCleanup& clean_history) {
  if (!exclusive || !clean_history) return std::string(kHistoryCleanupPending);
  return clean_history(db_path, support_folder) ? std::string(kHistoryCleanupComplete)
                                                : std::string(kHistoryCleanupPending);
}

common::Result<void> delete_rows(const std::filesystem::path& db_path, const std::vector<std::string>& chat_ids) {
  auto connection = local_state::open_local_state_db(db_path);
  if (!connection) return std::unexpected(connection.error());
  auto deleted = local_state::delete_chat_rows(*connection, chat_ids);
  if (!deleted) return std::unexpected(deleted.error());
  return common::ok();
}

// Every named chat that still exists must live in the game folder.
common::Result<void> check_chats_in_folder(const ProjectDeleteRequest& request) {
  auto connection = local_state::open_local_state_db(request.db_path);
  if (!connection) return std::unexpected(connection.error());
  for (const auto& chat_id : request.chat_ids) {
    auto chat = local_state::get_chat(*connection, chat_id);
    if (!chat) return std::unexpected(chat.error());
    if (!*chat) continue;
    if (!native::paths_match((*chat)->folder_path, request.folder_path)) {
      return common::fail("project_delete_chat_elsewhere");
    }
  }
  return common::ok();
}

}  // namespace

nlohmann::ordered_json to_json(const LocalChatDeleteReport& report) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["schemaVersion"] = kLocalChatDeleteSchema;
  out["deletedChatIds"] = report.deleted_chat_ids;
  out["historyCleanup"] = report.history_cleanup;
  return out;
}

nlohmann::ordered_json to_json(const ProjectDeleteReport& report) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["schemaVersion"] = kProjectDeleteSchema;
  out["deletedChatIds"] = report.deleted_chat_ids;
  out["historyCleanup"] = report.history_cleanup;
  out["folderMissing"] = report.folder_missing;
  return out;
}

common::Result<LocalChatDeleteReport> delete_local_chats(const LocalChatDeleteRequest& request, bool exclusive,
                                                         const DirectorHistoryCleanup& clean_history) {
  if (auto deleted = delete_rows(request.db_path, request.chat_ids); !deleted) {
    return std::unexpected(deleted.error());
  }
  LocalChatDeleteReport report;
  report.deleted_chat_ids = request.chat_ids;
  report.history_cleanup = history_cleanup_outcome(request.db_path, request.support_folder, exclusive, clean_history);
  return report;
}

common::Result<ProjectDeleteReport> delete_project_chats(const ProjectDeleteRequest& request, bool exclusive,
                                                         const DirectorHistoryCleanup& clean_history) {
  if (!request.chat_ids.empty()) {
    if (auto checked = check_chats_in_folder(request); !checked) return std::unexpected(checked.error());
  }
  if (!request.folder_missing) {
    if (auto trashed = native::trash_project_folder(request.folder_path); !trashed) {
      return std::unexpected(trashed.error());
    }
  }
  ProjectDeleteReport report;
  report.folder_missing = request.folder_missing;
  if (request.chat_ids.empty()) {
    report.history_cleanup = kHistoryCleanupComplete;
    return report;
  }
  if (auto deleted = delete_rows(request.db_path, request.chat_ids); !deleted) {
    return common::fail("project_deleted_chats_kept: " + deleted.error().text());
  }
  report.deleted_chat_ids = request.chat_ids;
  report.history_cleanup = history_cleanup_outcome(request.db_path, request.support_folder, exclusive, clean_history);
  return report;
}

}  // namespace quillory::director
