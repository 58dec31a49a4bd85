#pragma once
// Chat rows: one per chat thread, bound to one game folder. Every other chat table hangs off
// the chat's id and goes with it when the chat is deleted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "local_state/connection.h"
#include "path_policy/identity.h"

namespace quillory::local_state {

inline constexpr std::size_t kChatTitleMaxBytes = 160;

struct ChatRow {
  std::string id;
  std::string title;
  std::string folder_path;
  path_policy::FilesystemIdentity folder_filesystem_identity;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> app_server_thread_id;
  std::optional<std::string> project_identity;
  std::optional<std::string> model_key;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> permission_mode;

  friend bool operator==(const ChatRow&, const ChatRow&) = default;
};

// The eleven chat columns in table order, for statements that read ChatRow values.
inline constexpr std::string_view kChatColumns =
    "id,title,folder_path,folder_filesystem_identity,created_at,updated_at,app_server_thread_id,"
    "project_identity,model_key,reasoning_effort,permission_mode";

// Maps a row that selected kChatColumns; a folder identity that does not parse fails the read
// as a database failure naming the column.
[[nodiscard]] common::Result<ChatRow> read_chat_row(const Statement& row);
// Column `column` of `row` parsed as a folder identity.
[[nodiscard]] common::Result<path_policy::FilesystemIdentity> read_identity_column(const Statement& row,
                                                                                   int column);

// Creates a chat. The title is trimmed and cut to 160 bytes ("chat_title_invalid" when
// empty); the permission mode comes from `developer.permission_mode` when it holds "ask",
// "edits" or "plan".
[[nodiscard]] common::Result<ChatRow> insert_chat_row(LocalStateConnection& connection,
                                                      std::string_view title,
                                                      std::string_view folder_path,
                                                      const path_policy::FilesystemIdentity& folder_identity,
                                                      std::optional<std::string_view> project_identity);
// The user's rename: 1 to 160 bytes after trimming, marks the title source manual.
[[nodiscard]] common::Result<ChatRow> rename_chat_row(LocalStateConnection& connection,
                                                      std::string_view chat_id, std::string_view title);
// Deletes 1 to 500 well-formed, distinct chat ids in one transaction; gives the rows deleted.
[[nodiscard]] common::Result<std::int64_t> delete_chat_rows(LocalStateConnection& connection,
                                                            const std::vector<std::string>& chat_ids);

// One chat, none when there is no such chat.
[[nodiscard]] common::Result<std::optional<ChatRow>> get_chat(LocalStateConnection& connection,
                                                              std::string_view chat_id);
// Every chat, most recently updated first, ties by id descending.
[[nodiscard]] common::Result<std::vector<ChatRow>> list_chats(LocalStateConnection& connection);
// The newest unarchived chat with exactly this title and folder path whose project identity is
// NULL or the given one (only NULL when none is given).
[[nodiscard]] common::Result<std::optional<std::string>> find_reusable_chat(
    LocalStateConnection& connection, std::string_view title, std::string_view folder_path,
    std::optional<std::string_view> project_identity);

// SQLite's error is handed to the caller.
[[nodiscard]] SqlResult<bool> chat_exists(LocalStateConnection& connection, std::string_view chat_id);

// True when another project identity already holds asset anchors in the folder.
[[nodiscard]] common::Result<bool> asset_anchor_held_by_other_project(
    LocalStateConnection& connection, std::string_view project_identity,
    const path_policy::FilesystemIdentity& folder_identity);

}  // namespace quillory::local_state
