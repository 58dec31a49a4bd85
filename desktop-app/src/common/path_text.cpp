#include "common/path_text.h"

#include <cstddef>
#include <cstdint>

#include "common/text.h"

namespace quillory::common {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence starting at `at`, or 0 with `bad` set to the number
// of bytes one replacement character stands for.
std::size_t valid_sequence_length(std::string_view text, std::size_t at, std::size_t& bad) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const bool in_range = at + i < text.size() && byte(at + i) >= (i == 1 ? low : 0x80) &&
                          byte(at + i) <= (i == 1 ? high : 0xBF);
    if (!in_range) {
      bad = i;  // the lead and the continuation bytes that fitted so far
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string lossy_utf8_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t length = valid_sequence_length(bytes, at, bad);
    if (length > 0) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      text.append(replacement);
      at += bad;
    }
  }
  return text;
}

std::string plain_path_text(std::string_view path) {
  std::string text = lossy_utf8_text(path);
  constexpr std::string_view verbatim_unc = "\\\\?\\UNC\\";
  constexpr std::string_view verbatim = "\\\\?\\";
  if (text.starts_with(verbatim_unc)) return "\\\\" + text.substr(verbatim_unc.size());
  if (text.starts_with(verbatim)) return text.substr(verbatim.size());
  return text;
}

std::string folder_path_key(std::string_view folder_path) {
  std::string key(trim_unicode_white_space(folder_path));
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace quillory::common
