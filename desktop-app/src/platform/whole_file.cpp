#include "platform/whole_file.h"

#include <fstream>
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

}  // namespace quillory::platform
