#include "common/text.h"

namespace quillory::common {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The well-formed character that starts at `at`, with its length; a malformed or cut-off
// sequence gives length 1 and a value that is no character (so it is never white space).
struct Decoded {
  char32_t value;
  std::size_t length;
};

constexpr char32_t kNotACharacter = 0xffffffff;

Decoded decode_at(std::string_view text, std::size_t at) {
  const Utf8Sequence sequence = utf8_sequence_at(text, at);
  if (!sequence.valid) return {kNotACharacter, 1};
  return {sequence.value, sequence.length};
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last character that is not white space
  std::size_t at = 0;
  bool seen = false;
  while (at < text.size()) {
    const Decoded decoded = decode_at(text, at);
    if (!is_unicode_white_space(decoded.value)) {
      if (!seen) begin = at;
      seen = true;
      end = at + decoded.length;
    }
    at += decoded.length;
  }
  if (!seen) return text.substr(text.size());
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  std::size_t word_begin = 0;
  bool in_word = false;
  while (at < text.size()) {
    const Decoded decoded = decode_at(text, at);
    const bool space = is_unicode_white_space(decoded.value);
    if (space && in_word) {
      words.push_back(text.substr(word_begin, at - word_begin));
      in_word = false;
    } else if (!space && !in_word) {
      word_begin = at;
      in_word = true;
    }
    at += decoded.length;
  }
  if (in_word) words.push_back(text.substr(word_begin));
  return words;
}

std::size_t count_scalar_values(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += decode_at(text, at).length) ++count;
  return count;
}

std::string_view first_scalar_values(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
    at += decode_at(text, at).length;
  }
  return text.substr(0, at);
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = decode_at(text, at);
    if (decoded.value == kNotACharacter) return false;
    at += decoded.length;
  }
  return true;
}

}  // namespace quillory::common
