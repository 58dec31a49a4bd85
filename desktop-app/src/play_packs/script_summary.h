#pragma once
// The one-line summary of a script that a play pack's notes show for testers: the leading
// comment block of the file, without its comment marks.

#include <optional>
#include <string>
#include <string_view>

namespace quillory::play_packs {

// Looks at the first 40 lines, each without its line ending and trimmed. Blank lines are
// skipped until a comment was taken (a blank line after one ends the search), as are
// annotations ("@...") and lines starting with "extends", "class_name" or "using "; a comment
// line ("##", "///", "//" or "#") gives the text after its mark when that is not blank; any other
// line ends the search. The taken texts joined with single spaces and cut to 160 characters;
// none when nothing was taken.
[[nodiscard]] std::optional<std::string> script_summary_line(std::string_view text);

}  // namespace quillory::play_packs
