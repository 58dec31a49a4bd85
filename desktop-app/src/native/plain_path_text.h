#pragma once
// How a path is shown to people and child processes: as text, without the verbatim prefix
// that the other platform's long-path form puts in front of it.

#include <string>
#include <string_view>

namespace quillory::native {

// `bytes` as UTF-8 text: each ill-formed sequence (its longest valid-looking start, or a
// single stray byte) becomes one U+FFFD. Well-formed text comes back unchanged.
[[nodiscard]] std::string lossy_utf8_text(std::string_view bytes);

// The path as display text: rendered as lossy UTF-8, then a leading "\\?\UNC\" becomes "\\"
// and a leading "\\?\" is dropped; anything else is unchanged. Cannot fail.
[[nodiscard]] std::string plain_path_text(std::string_view path);

}  // namespace quillory::native
