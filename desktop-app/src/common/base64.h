#pragma once
// Base64 in its two RFC 4648 alphabets. Decoding is strict: only the alphabet (no white
// space), padding exactly as the encoder writes it, and unused trailing bits zero, so each
// byte string has exactly one accepted text. Failures: "base64_invalid:<what>".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quillory::common {

// Standard alphabet (+ /) with '=' padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// URL-safe alphabet (- _) without padding; text carrying '=' is refused.
std::string base64url_encode_no_pad(std::span<const std::uint8_t> bytes);
std::string base64url_encode_no_pad(std::string_view bytes);
Result<std::vector<std::uint8_t>> base64url_decode_no_pad(std::string_view text);

}  // namespace quillory::common
