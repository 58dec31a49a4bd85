#pragma once
// Evidence that a recovery must not finish is set aside, never deleted at once, in
// "recovery-set-aside-v1/<family>/<entry>-<UTC time>" below a root folder its caller owns,
// beside a notice per project in "recovery-set-aside-v1/notices".

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_state/chats.h"
#include "path_policy/identity.h"

namespace quillory::assets {

inline constexpr std::string_view set_aside_folder_name = "recovery-set-aside-v1";

// Keeps the `keep` newest set-aside items of `family` below `root` and removes the rest with
// their contents; files, links and names without '-' are never touched. Never fails: a
// family folder that cannot be listed is left alone, and each removal that fails writes
// "set_aside_prune_pending:<family>:<system text>" to standard error for the next prune.
void set_aside_root(const std::filesystem::path& root, std::string_view family, std::size_t keep);

// root/recovery-set-aside-v1/notices/<identity text with every ':' as '-'>.json; touches no file.
[[nodiscard]] std::filesystem::path set_aside_notice_path(const std::filesystem::path& root,
                                                          const path_policy::FilesystemIdentity& identity);

// One entry of a project's notices file: what was set aside, why, and when.
struct SetAsideNotice {
  std::string kind;  // "asset_import" or "world_change"
  std::string code;
  std::string at;
  std::optional<std::string> family;
  friend bool operator==(const SetAsideNotice&, const SetAsideNotice&) = default;
};

// The notices kept for the chat's folder identity beneath `support_folder`, oldest first; empty
// when the file is missing, unreadable, larger than 1 MiB or not a list of notices.
[[nodiscard]] std::vector<SetAsideNotice> read_set_aside_notices(const std::filesystem::path& support_folder,
                                                                 const local_state::ChatRow& chat);

}  // namespace quillory::assets
