#include "git/executable_checks.h"

#include <cstdint>
#include <vector>

#include "common/digest.h"
#include "common/text.h"

namespace quillory::git {

namespace {

void put_unit(std::vector<std::uint8_t>& out, std::uint32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

void put_scalar(std::vector<std::uint8_t>& out, std::uint32_t scalar) {
  if (scalar < 0x10000) {
    put_unit(out, scalar);
    return;
  }
  scalar -= 0x10000;
  put_unit(out, 0xD800 + (scalar >> 10));
  put_unit(out, 0xDC00 + (scalar & 0x3FF));
}

}  // namespace

common::Result<native::ExecutableFileIdentity> read_checked_file_identity(int fd) {
  auto identity = native::read_file_identity(fd);
  if (!identity) return identity;
  if (!native::executable_identity_valid(*identity)) {
    return common::fail("native_detached_process_executable_identity_invalid");
  }
  return identity;
}

std::string utf16_sha256_hex(std::string_view text) {
  std::vector<std::uint8_t> units;
  units.reserve(text.size() * 2);
  for (std::size_t at = 0; at < text.size();) {
    const common::Utf8Sequence sequence = common::utf8_sequence_at(text, at);
    if (!sequence.valid) {
      put_unit(units, 0xFFFD);
      ++at;
      continue;
    }
    put_scalar(units, sequence.value);
    at += sequence.length;
  }
  return common::sha256_hex(units);
}

}  // namespace quillory::git
