#include "git/executable_checks.h"

#include <cstdint>
#include <vector>

#include "common/digest.h"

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

// Length of the well-formed UTF-8 sequence at `at` and its scalar value; 0 when malformed.
std::size_t decode(std::string_view text, std::size_t at, std::uint32_t& scalar) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  std::uint32_t min = 0;
  if (lead < 0x80) {
    scalar = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, scalar = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, scalar = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, scalar = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    scalar = (scalar << 6) | (byte(at + i) & 0x3F);
  }
  if (scalar < min || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return 0;
  return length;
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
    std::uint32_t scalar = 0;
    const std::size_t length = decode(text, at, scalar);
    if (length == 0) {
      put_unit(units, 0xFFFD);
      ++at;
      continue;
    }
    put_scalar(units, scalar);
    at += length;
  }
  return common::sha256_hex(units);
}

}  // namespace quillory::git
