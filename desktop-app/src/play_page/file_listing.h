#pragma once
// The files of a game folder, as the play pack's preparation hands them to the scan of files
// the game loads by path.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace quillory::play_page {

inline constexpr int kListingDepthLimit = 64;

// The relative paths ("/"-separated, in byte order) of the regular files beneath `folder`.
// Links are neither followed nor listed, folders whose names begin with "." are not entered,
// and nothing deeper than 64 folders is entered. Fails when the folder or one of its
// sub-folders cannot be opened or listed.
[[nodiscard]] common::Result<std::vector<std::string>> list_files_recursive(const std::filesystem::path& folder);

}  // namespace quillory::play_page
