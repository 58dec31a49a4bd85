#pragma once
// Path text that several layers need: how a path is shown to people and child processes (as
// text, without the verbatim prefix that the other platform's long-path form puts in front of
// it), and the comparison key of a game folder's path.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::common {

// `bytes` as UTF-8 text: each ill-formed sequence (its longest valid-looking start, or a
// single stray byte) becomes one U+FFFD. Well-formed text comes back unchanged.
[[nodiscard]] std::string lossy_utf8_text(std::string_view bytes);

// The path as display text: rendered as lossy UTF-8, then a leading "\\?\UNC\" becomes "\\"
// and a leading "\\?\" is dropped; anything else is unchanged. Cannot fail.
[[nodiscard]] std::string plain_path_text(std::string_view path);

// The comparison key of a game folder's path: two paths that name the same folder in the
// forms people and tools write give the same key. White space trimmed at both ends, every "\"
// turned into "/", trailing "/" removed while the key is longer than one character (so "/"
// stays "/"). Letter case is kept: folder names on this system differ by case. Cannot fail.
[[nodiscard]] std::string folder_path_key(std::string_view folder_path);

// Whether two path texts name the same path, compared component by component after their "."
// and ".." parts are resolved as text; a trailing "/" does not count. Empty text names nothing.
[[nodiscard]] bool same_path_components(std::string_view left, std::string_view right);

// A file path written as JSON text: the one writer of path text for every record and answer. A
// path that is not valid UTF-8 fails with "path contains invalid UTF-8 characters".
[[nodiscard]] Result<nlohmann::ordered_json> write_path_text(std::string_view path);

}  // namespace quillory::common
