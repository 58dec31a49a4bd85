#pragma once
// Small JSON records the diagnostics keep in a folder the program owns: read whole, replaced
// by write-new, sync and rename, removed by name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillory::diagnostics::detail {

// The file's text; none when it does not exist.
common::Result<std::optional<std::string>> read_record_file(const std::filesystem::path& folder,
                                                            std::string_view name);
// Replaces the file as a whole (a reader sees the old or the new text, never part of one).
common::Result<void> replace_record_file(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view text);
// Removes the file; a missing file counts as removed.
common::Result<void> remove_record_file(const std::filesystem::path& folder, std::string_view name);

}  // namespace quillory::diagnostics::detail
