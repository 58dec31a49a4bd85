#pragma once
// Reading a small file (a git pointer or config file) whole, following links like any other
// reader of such files would.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::platform {

// The file's bytes; none when it cannot be opened or a read fails part-way.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// At most `max_bytes` of a plain file the user chose (links followed). `over_limit` is set when
// the file holds more; its bytes are then not all read. None when it cannot be opened or read,
// or is not a plain file.
struct BoundedFileRead {
  std::string bytes;
  bool over_limit = false;
};
std::optional<BoundedFileRead> read_file_up_to(const std::filesystem::path& path, std::uint64_t max_bytes);

// The same for a plain file named beneath an open folder, never following a link: for files the
// program owns, where a planted link must not lead the read elsewhere.
std::optional<BoundedFileRead> read_file_beneath_up_to(int dirfd, std::string_view name, std::uint64_t max_bytes);

}  // namespace quillory::platform
