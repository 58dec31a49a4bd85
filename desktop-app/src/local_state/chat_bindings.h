#pragma once
// The bindings a chat gains and loses during its life: its game folder, the project identity
// of the game in that folder, and the conversation thread the director's outside agent keeps
// for it. Clearing a thread leaves a history clean-up marker in settings.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "local_state/connection.h"
#include "path_policy/identity.h"

namespace quillory::local_state {

inline constexpr std::size_t kProjectIdentityMaxBytes = 200;
inline constexpr std::size_t kAppServerThreadIdMaxBytes = 512;

// Points the chat at a folder (path and identity) and sets or clears its project identity;
// "chat_not_found" unless exactly one chat changed.
[[nodiscard]] common::Result<void> rebind_chat_folder(LocalStateConnection& connection,
                                                      std::string_view chat_id, std::string_view folder_path,
                                                      const path_policy::FilesystemIdentity& folder_identity,
                                                      std::optional<std::string_view> project_identity);
// Moves the chats that name `old_folder_path` with this very folder identity to the new path;
// chats of a folder that was replaced at the old path stay where they are. Gives the count.
[[nodiscard]] common::Result<std::int64_t> move_chats_folder_path(
    LocalStateConnection& connection, std::string_view old_folder_path,
    const path_policy::FilesystemIdentity& folder_identity, std::string_view new_folder_path);

// Binds the chat to a project identity when it has none or the same one; otherwise (or for a
// missing chat) "project_identity_conflict". "project_identity_invalid" for a blank identity
// or one over 200 bytes.
[[nodiscard]] common::Result<void> bind_chat_project_identity(LocalStateConnection& connection,
                                                              std::string_view chat_id,
                                                              std::string_view project_identity);
// Gives the identity to every chat of the chat's folder that has none; gives the count.
[[nodiscard]] common::Result<std::int64_t> adopt_folder_project_identity(LocalStateConnection& connection,
                                                                         std::string_view chat_id,
                                                                         std::string_view project_identity);
// Clears the identity of every chat of the chat's folder, unless a turn of that folder is
// pending or cancelling (then nothing changes); gives the count.
[[nodiscard]] common::Result<std::int64_t> release_folder_project_identity(LocalStateConnection& connection,
                                                                           std::string_view chat_id);

// "app_server_thread_id_invalid" for a blank id or one over 512 bytes; "chat_not_found".
[[nodiscard]] common::Result<void> set_chat_app_server_thread_id(LocalStateConnection& connection,
                                                                 std::string_view chat_id,
                                                                 std::string_view thread_id);
// Clears the chat's thread id and leaves its per-chat clean-up marker, both or neither.
[[nodiscard]] common::Result<void> clear_chat_app_server_thread_id(LocalStateConnection& connection,
                                                                   std::string_view chat_id);

// How the all-chats clean-up marker is written: `all` sets "all" (over "unreadable"),
// `unreadable` writes "unreadable" only where no marker exists yet.
enum class HistoryCleanupMarker { all, unreadable };

// Writes the all-chats marker and clears every chat's thread id in one transaction; gives the
// number of chats whose thread id was cleared.
[[nodiscard]] common::Result<std::int64_t> clear_all_app_server_thread_ids(LocalStateConnection& connection,
                                                                           HistoryCleanupMarker marker);

}  // namespace quillory::local_state
