#pragma once
// Leftover per-turn folders of the outside coding agents' sessions beneath the support folder
// ("codex-app-server-v1/sessions/<session>/{claude-code,served}/turn-*"). No turn runs while
// the program starts, so every such folder found then is left from an earlier run.

#include <cstdint>
#include <filesystem>

namespace quillory::stage_host {

struct ServedTurnFolderCounts {
  std::uint64_t removed = 0;
  std::uint64_t left = 0;
};

// Removes every leftover turn folder (real folders only: files and links are left alone and
// not counted) with its whole content, never following a link inside. Never fails: what cannot
// be listed is skipped, and a turn folder that cannot be removed counts as left.
[[nodiscard]] ServedTurnFolderCounts remove_served_turn_folders(const std::filesystem::path& support_folder);

}  // namespace quillory::stage_host
