#include "platform/whole_file.h"

#include "platform/file_ops.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <span>
#include <sstream>

namespace quillory::platform {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::optional<BoundedFileRead> read_file_up_to(const std::filesystem::path& path, std::uint64_t max_bytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  BoundedFileRead read;
  // One byte past the limit tells a file that is too long from one that just fits.
  read.bytes.resize(max_bytes + 1);
  in.read(read.bytes.data(), static_cast<std::streamsize>(read.bytes.size()));
  if (in.bad()) return std::nullopt;
  read.bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (read.bytes.size() > max_bytes) {
    read.over_limit = true;
    read.bytes.resize(max_bytes);
  }
  return read;
}

std::optional<BoundedFileRead> read_file_beneath_up_to(int dirfd, std::string_view name, std::uint64_t max_bytes) {
  OpenOptions options;
  options.access = Access::read;
  options.kind = EntryKind::plain_file;
  auto file = open_beneath(dirfd, name, options);
  if (!file) return std::nullopt;
  BoundedFileRead read;
  std::array<std::byte, 4096> buffer{};
  // One byte past the limit tells a file that is too long from one that just fits.
  while (read.bytes.size() <= max_bytes) {
    const std::uint64_t room = max_bytes + 1 - read.bytes.size();
    auto got = read_some(file->get(), std::span(buffer).first(static_cast<std::size_t>(std::min<std::uint64_t>(room, buffer.size()))));
    if (!got) return std::nullopt;
    if (*got == 0) break;
    read.bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  if (read.bytes.size() > max_bytes) {
    read.over_limit = true;
    read.bytes.resize(static_cast<std::size_t>(max_bytes));
  }
  return read;
}

}  // namespace quillory::platform
