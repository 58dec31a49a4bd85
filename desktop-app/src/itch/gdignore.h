#pragma once
// Folders of the program that must never be imported by the engine carry an empty
// `.gdignore` file.

#include <filesystem>

#include "common/result.h"

namespace quillory::itch {

inline constexpr std::string_view kGdignoreFileName = ".gdignore";

// When `folder` holds no `.gdignore`, creates the folder with its parents and an empty
// `.gdignore` in it. A failure is "gdignore_unwritten:<detail>" (also written to standard error).
common::Result<void> ensure_gdignore(const std::filesystem::path& folder);

}  // namespace quillory::itch
