#pragma once
// The director's own folders outside the user's games: the owner-only staging folder of
// message attachments beneath the app support folder, and the history folders in which the
// outside coding agents keep their conversations and scratch files. Every operation works
// beneath a held folder through the guarded file access, never through a path below it.

#include <functional>
#include <string_view>

#include "common/classified_error.h"
#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::director {

inline constexpr std::string_view attachment_staging_folder_name = "director-attachments-v1";
inline constexpr std::string_view history_purge_prefix = ".director-history-purge-";

// Empties the attachment staging folder beneath the support folder at `support_path` (absolute
// and canonical); a missing staging folder is left missing and the folder itself stays. A
// clean-up that stops early is not an error. Errors: "director_attachment_staging_failed"
// + ":support_root:" / ":staging_root:" / ":private_child:" + the cause.
[[nodiscard]] common::Result<void> cleanup_director_attachment_staging(std::string_view support_path);

// Opens the existing staging folder `child_name` beneath `support_root` after proving it an
// owner-only folder of this user. Error: "director_attachment_staging_failed:private_child:" + cause.
[[nodiscard]] common::Result<path_policy::ProjectRoot> reopen_attachment_staging_directory(
    const path_policy::ProjectRoot& support_root, std::string_view child_name);

// Moves the entry at `relative_path` beneath the history folder aside, in its own folder, to
// ".director-history-purge-" + a new UUID, retrying a busy entry for up to 5.1 s. A missing
// entry or parent is done at once. Errors: the parent's open failure unchanged,
// "local_director_history_detach_failed:" + the last rename failure (the entry stays).
[[nodiscard]] common::Result<void> remove_expired_history_entries(const path_policy::ProjectRoot& history,
                                                                  std::string_view relative_path);

// The same move for history maintenance, except that the entry lands directly beneath the
// history folder, where the removal of detached folders looks for it. A failed rename carries
// its system class.
[[nodiscard]] common::ClassifiedResult<void> detach_history_entry(const path_policy::ProjectRoot& history,
                                                        std::string_view relative_path);

// Removes one named entry (file or whole folder) beneath a held folder; a missing entry is no
// failure. The app-private clean-up of the asset transactions serves for it.
using AppPrivateEntryRemoval =
    std::function<common::Result<void>(const path_policy::ProjectRoot& folder, std::string_view name)>;

// Removes "tmp", ".tmp" and ".sandbox-bin" (in this order) inside the history's "codex-home"
// with `remove_entry`. Errors: "local_director_history_transient_root_missing" (no codex-home
// and no Claude Code binding), "local_director_history_transient_root_invalid",
// "local_director_history_transient_scrub_failed:" + name + ":" + cause.
[[nodiscard]] common::Result<void> scrub_codex_home_transients(const path_policy::ProjectRoot& history,
                                                               const AppPrivateEntryRemoval& remove_entry);

// True when the history belongs to Claude Code: "claude-code/binding.json" is a non-empty
// plain file. Every failure answers false.
[[nodiscard]] bool has_claude_code_binding(const path_policy::ProjectRoot& history);

}  // namespace quillory::director
