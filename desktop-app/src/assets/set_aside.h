#pragma once
// Evidence that a recovery must not finish is set aside, never deleted at once, in
// "recovery-set-aside-v1/<family>/<entry>-<UTC time>" below a root folder its caller owns,
// beside a notice per project in "recovery-set-aside-v1/notices".

#include <cstddef>
#include <filesystem>
#include <string_view>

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

}  // namespace quillory::assets
