#include "outreach/excerpt.h"

#include "common/text.h"

namespace quillory::outreach {

std::optional<std::string> one_line_excerpt(std::string_view text) {
  std::string joined;
  for (std::string_view word : common::split_unicode_white_space(text)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(word);
  }
  if (joined.empty()) return std::nullopt;
  return std::string(common::first_scalar_values(joined, kExcerptMaxCharacters));
}

}  // namespace quillory::outreach
