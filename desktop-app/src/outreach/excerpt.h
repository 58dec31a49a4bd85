#pragma once
// Short one-line excerpts of free text, for records that carry a line of detail.

#include <optional>
#include <string>
#include <string_view>

namespace quillory::outreach {

inline constexpr std::size_t kExcerptMaxCharacters = 240;

// The text's words (split at Unicode white space) joined by single spaces, cut to 240
// characters; nullopt when nothing is left.
std::optional<std::string> one_line_excerpt(std::string_view text);

}  // namespace quillory::outreach
