#pragma once
// Reading a small file (a git pointer or config file) whole, following links like any other
// reader of such files would.

#include <filesystem>
#include <optional>
#include <string>

namespace quillory::platform {

// The file's bytes; none when it cannot be opened or a read fails part-way.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace quillory::platform
