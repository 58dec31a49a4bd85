#pragma once
// UTF-8 text rules shared by every module: Unicode White_Space, counting and cutting text by
// Unicode scalar values, cutting by bytes at a character boundary, and the well-formedness
// check. A malformed byte in the text counts as one scalar value of its own and is never white
// space, so no function here ever splits a well-formed character.

#include <cstddef>
#include <string_view>
#include <vector>

namespace quillory::common {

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

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace quillory::common
