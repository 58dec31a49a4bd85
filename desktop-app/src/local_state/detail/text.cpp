#include "local_state/detail/text.h"

#include <cstdint>

namespace quillory::local_state::detail {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// Decodes the character that starts at `at`; length 0 for a malformed sequence.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t needed = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  if ((lead & 0xe0) == 0xc0) {
    needed = 2;
    value = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    needed = 3;
    value = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    needed = 4;
    value = lead & 0x07;
  } else {
    length = 0;
    return 0;
  }
  if (at + needed > text.size()) {
    length = 0;
    return 0;
  }
  for (std::size_t i = 1; i < needed; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!is_continuation(byte)) {
      length = 0;
      return 0;
    }
    value = (value << 6) | (byte & 0x3f);
  }
  length = needed;
  return value;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    const char32_t c = decode_at(text, begin, length);
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t length = 0;
    const char32_t c = decode_at(text, start, length);
    if (length == 0 || start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
      value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      value = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      value = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if ((byte & 0xc0) != 0x80) return false;
      value = (value << 6) | (byte & 0x3f);
    }
    if ((length == 3 && (value < 0x800 || (value >= 0xd800 && value <= 0xdfff))) ||
        (length == 4 && (value < 0x10000 || value > 0x10ffff))) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace quillory::local_state::detail
