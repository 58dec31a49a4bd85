#pragma once
// Text rules the state database applies to what it stores: trimming of Unicode white space and
// cutting UTF-8 text at a character boundary.

#include <cstddef>
#include <string_view>

namespace quillory::local_state::detail {

// `text` without the characters of the Unicode White_Space property at both ends.
std::string_view trim_unicode_white_space(std::string_view text);

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a UTF-8 character
// boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace quillory::local_state::detail
