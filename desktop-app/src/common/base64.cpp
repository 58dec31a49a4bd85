#include "common/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace quillory::common {
namespace {

// EVP's block functions take int lengths; whole groups per call keep every chunk in range.
constexpr std::size_t kEncodeChunk = 3 * (1u << 20);  // bytes
constexpr std::size_t kDecodeChunk = 4 * (1u << 20);  // characters

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The 6-bit value of a standard-alphabet character, or -1.
constexpr int standard_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Whether each byte is a standard-alphabet character; one table look-up per character keeps the
// check cheap next to the decode itself on texts of megabytes (pictures).
constexpr std::array<bool, 256> kStandardAlphabet = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = standard_value(static_cast<char>(c)) >= 0;
  return table;
}();

std::unexpected<ErrorText> invalid(std::string_view what) { return fail("base64_invalid", what); }

// `text` is padded standard Base64 whose characters are already checked.
std::vector<std::uint8_t> decode_checked(std::string_view text, std::size_t padding) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  std::size_t written = 0;
  for (std::size_t at = 0; at < text.size(); at += kDecodeChunk) {
    const std::size_t length = std::min(kDecodeChunk, text.size() - at);
    written += static_cast<std::size_t>(
        EVP_DecodeBlock(out.data() + written,
                        reinterpret_cast<const unsigned char*>(text.data() + at),
                        static_cast<int>(length)));
  }
  out.resize(written - padding);  // EVP writes zero bytes for the padding
  return out;
}

Result<std::vector<std::uint8_t>> decode_standard(std::string_view text) {
  if (text.size() % 4 != 0) return invalid("length");
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  const std::string_view data = text.substr(0, text.size() - padding);
  const bool all_alphabet = std::ranges::all_of(
      data, [](char c) { return kStandardAlphabet[static_cast<unsigned char>(c)]; });
  if (!all_alphabet) {
    if (data.find('=') != std::string_view::npos) return invalid("padding");
    return invalid("character");
  }
  // The bits after the last whole byte must be zero, or two texts would mean the same bytes.
  if (padding == 2 && (standard_value(data.back()) & 0x0F) != 0) return invalid("trailing_bits");
  if (padding == 1 && (standard_value(data.back()) & 0x03) != 0) return invalid("trailing_bits");
  return decode_checked(text, padding);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');  // EVP adds a NUL
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kEncodeChunk) {
    const std::size_t length = std::min(kEncodeChunk, bytes.size() - at);
    written += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                        bytes.data() + at, static_cast<int>(length)));
  }
  out.resize(written);
  return out;
}

std::string base64_encode(std::string_view bytes) { return base64_encode(bytes_of(bytes)); }

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  return decode_standard(text);
}

std::string base64url_encode_no_pad(std::span<const std::uint8_t> bytes) {
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string base64url_encode_no_pad(std::string_view bytes) {
  return base64url_encode_no_pad(bytes_of(bytes));
}

Result<std::vector<std::uint8_t>> base64url_decode_no_pad(std::string_view text) {
  if (text.size() % 4 == 1) return invalid("length");
  std::string standard;
  standard.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '=') return invalid("padding");
    if (c == '+' || c == '/') return invalid("character");
    standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
  }
  while (standard.size() % 4 != 0) standard.push_back('=');
  return decode_standard(standard);
}

}  // namespace quillory::common
