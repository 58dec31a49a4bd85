#pragma once
// UTF-8 text rules shared by every module: Unicode White_Space, counting and cutting text by
// Unicode scalar values, cutting by bytes at a character boundary, the well-formedness check,
// the reading of one UTF-8 sequence that every decoder of the program builds on, and splitting
// text into lines. A malformed byte in the text counts as one scalar value of its own and is
// never white space, so no function here ever splits a well-formed character.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::common {

// One UTF-8 sequence read at a position of a text.
struct Utf8Sequence {
  // The bytes of the well-formed character there; for an ill-formed sequence, its lead and the
  // bytes after it that still fitted (at least 1): the bytes one U+FFFD stands for.
  std::size_t length;
  bool valid;
  char32_t value;  // the character, when valid
};

// The UTF-8 sequence that starts at `at` (a position inside `text`). Well-formed means no
// overlong form, no surrogate and nothing past U+10FFFF. Inline: string scanners call it on
// every non-ASCII byte.
constexpr Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, true, lead};
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;  // the range of the byte after the lead
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return {1, false, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {i, false, 0};
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return {i, false, 0};
    value = (value << 6) | (byte & 0x3F);
  }
  return {length, true, value};
}

// True for the characters of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` without White_Space characters at both ends.
std::string_view trim_unicode_white_space(std::string_view text);

// The pieces of `text` between runs of White_Space characters, in order; none are empty.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// The number of Unicode scalar values in `text`.
std::size_t count_scalar_values(std::string_view text);

// The longest prefix of `text` that holds at most `count` scalar values.
std::string_view first_scalar_values(std::string_view text, std::size_t count);

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a UTF-8 character
// boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

// The lines of `text`, each without its "\n" or "\r\n". A final line break starts no empty
// line, so empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The full Unicode lower-case form of `text` by GLib's mapping: every script, one character
// may become several, and a capital sigma ending a word becomes the final sigma. Ill-formed
// bytes are kept unchanged.
std::string unicode_lower(std::string_view text);

// True for the letters and numbers of every script (the general categories L and N).
bool is_unicode_alphanumeric(char32_t c);

}  // namespace quillory::common
