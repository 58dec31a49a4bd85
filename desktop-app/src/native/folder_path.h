#pragma once
// The comparison key of a game folder's path: two paths that name the same folder in the
// forms people and tools write give the same key.

#include <string>
#include <string_view>

namespace quillory::native {

// White space trimmed at both ends, every "\" turned into "/", trailing "/" removed while the
// key is longer than one character (so "/" stays "/"). Letter case is kept: folder names on
// this system differ by case. Cannot fail.
[[nodiscard]] std::string folder_path_key(std::string_view folder_path);

}  // namespace quillory::native
