#pragma once
// Deleting chats, and deleting a game together with its chats: the chat rows go, the game
// folder goes to the trash, and the director's history of those chats is cleaned at once when
// the deletion holds the history to itself, else left marked for the next party that does.
// Both run inside the history gate, which tells them whether they hold the history alone; the
// small reports they return go to the interface command that asked and are not stored.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::director {

inline constexpr std::string_view kLocalChatDeleteSchema = "quillory.localChatDelete.v1";
inline constexpr std::string_view kProjectDeleteSchema = "quillory.projectDelete.v1";
inline constexpr std::string_view kHistoryCleanupComplete = "complete";
inline constexpr std::string_view kHistoryCleanupPending = "pending";

struct LocalChatDeleteReport {
  std::vector<std::string> deleted_chat_ids;  // as asked, in the order given
  std::string history_cleanup;                // "complete" or "pending"
  friend bool operator==(const LocalChatDeleteReport&, const LocalChatDeleteReport&) = default;
};

struct ProjectDeleteReport {
  std::vector<std::string> deleted_chat_ids;  // as asked, missing chats included
  std::string history_cleanup;                // "complete" (also with no chats) or "pending"
  bool folder_missing = false;                // the folder was already gone: nothing was trashed
  friend bool operator==(const ProjectDeleteReport&, const ProjectDeleteReport&) = default;
};

// {"schemaVersion", "deletedChatIds", "historyCleanup"[, "folderMissing"]} in this order.
[[nodiscard]] nlohmann::ordered_json to_json(const LocalChatDeleteReport& report);
[[nodiscard]] nlohmann::ordered_json to_json(const ProjectDeleteReport& report);

// The director history clean-up pass over the markers in the state database: (state database
// path, application support folder). The history module provides it; without one the clean-up
// stays pending.
using DirectorHistoryCleanup =
    std::function<common::Result<void>(const std::filesystem::path& db_path, const std::filesystem::path& support_folder)>;

struct LocalChatDeleteRequest {
  std::filesystem::path db_path;
  std::vector<std::string> chat_ids;
  std::filesystem::path support_folder;
};

struct ProjectDeleteRequest {
  std::vector<std::string> chat_ids;  // the game's chats
  std::filesystem::path db_path;
  std::filesystem::path support_folder;
  std::string folder_path;
  bool folder_missing = false;
};

// Deletes the chat rows in one transaction, then, when `exclusive`, cleans the history ("complete"
// on success; a failed clean-up is not an error and leaves "pending"). Errors: the state
// database's and the row deletion's, unchanged.
[[nodiscard]] common::Result<LocalChatDeleteReport> delete_local_chats(const LocalChatDeleteRequest& request,
                                                                       bool exclusive,
                                                                       const DirectorHistoryCleanup& clean_history);

// Proves every named chat that still exists belongs to the folder, moves the folder to the trash
// (unless it is missing), then deletes the rows and cleans the history as delete_local_chats.
// Errors: "project_delete_chat_elsewhere" (nothing changed), the state database's and the trash
// move's unchanged (nothing deleted), "project_deleted_chats_kept: " + the database's text (the
// folder is in the trash but the rows stay).
[[nodiscard]] common::Result<ProjectDeleteReport> delete_project_chats(const ProjectDeleteRequest& request,
                                                                       bool exclusive,
                                                                       const DirectorHistoryCleanup& clean_history);

}  // namespace quillory::director
