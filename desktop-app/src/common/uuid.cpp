#include "common/uuid.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "platform/random.h"

namespace quillory::common {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::array<std::size_t, 4> kHyphens = {8, 13, 18, 23};

bool is_hyphen_position(std::size_t at) {
  for (std::size_t hyphen : kHyphens) {
    if (at == hyphen) return true;
  }
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string canonical_from_hex(std::string_view hex32) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < hex32.size(); ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
    out.push_back(kHexDigits[hex_value(hex32[i])]);
  }
  return out;
}

}  // namespace

namespace {

// The version and variant bits set, as lower-case hyphenated text.
std::string uuid_v4_text(std::array<std::byte, 16> bytes) {
  bytes[6] = (bytes[6] & std::byte{0x0F}) | std::byte{0x40};
  bytes[8] = (bytes[8] & std::byte{0x3F}) | std::byte{0x80};
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    const auto value = std::to_integer<unsigned>(bytes[i]);
    out.push_back(kHexDigits[value >> 4]);
    out.push_back(kHexDigits[value & 0x0F]);
  }
  return out;
}

}  // namespace

std::string new_uuid_v4() {
  std::array<std::byte, 16> bytes{};
  if (auto filled = platform::fill_random(bytes); !filled) {
    const std::string line = "uuid_random_failed:" + filled.error().text() + "\n";
    std::fputs(line.c_str(), stderr);
    std::abort();
  }
  return uuid_v4_text(bytes);
}

std::string new_uuid_v4_for_name() {
  std::array<std::byte, 16> bytes{};
  if (auto filled = platform::fill_random_from_store(bytes); !filled) return new_uuid_v4();
  return uuid_v4_text(bytes);
}

bool is_canonical_uuid_v4(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_hyphen_position(i)) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  const char variant = text[19];
  return text[14] == '4' &&
         (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

std::optional<std::string> parse_uuid_loose(std::string_view text) {
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, text.size() - 2);
  }
  std::string hex;
  if (text.size() == 36) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (is_hyphen_position(i)) {
        if (text[i] != '-') return std::nullopt;
      } else {
        hex.push_back(text[i]);
      }
    }
  } else if (text.size() == 32) {
    hex = std::string(text);
  } else {
    return std::nullopt;
  }
  for (char c : hex) {
    if (hex_value(c) < 0) return std::nullopt;
  }
  return canonical_from_hex(hex);
}

bool is_lower_hyphenated_uuid_v4(std::string_view text) {
  auto parsed = parse_uuid_loose(text);
  return parsed && *parsed == text && text[14] == '4';
}

}  // namespace quillory::common
