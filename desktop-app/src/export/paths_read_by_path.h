#pragma once
// Which files a game loads by a literal "res://" path, so that exports and play packs keep
// them although nothing else refers to them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quillory::export_pipeline {

// Reads one listed file of the game: its bytes, none when it is gone, or an error.
using GameFileReader = std::function<common::Result<std::optional<std::string>>(std::string_view relative_path)>;

// The files of `paths` that the game's scripts and text resources load by path. The scanner of
// scripts and resources is not part of this build: every call answers
// "scan_paths_read_by_path_not_built", so a caller never mistakes an empty list for a scan.
[[nodiscard]] common::Result<std::vector<std::string>> scan_paths_read_by_path(const std::vector<std::string>& paths,
                                                                               const GameFileReader& read);

}  // namespace quillory::export_pipeline
