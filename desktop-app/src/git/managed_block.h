#pragma once
// The program's managed block in a git text file (".gitignore", ".gitattributes", the git
// folder's "info/exclude" and "info/attributes"), and the Steam test of a project script.
#include <string>
#include <string_view>
#include <vector>

namespace quillory::git {

inline constexpr std::string_view kManagedBlockBegin = "# Quillory: begin";
inline constexpr std::string_view kManagedBlockEnd = "# Quillory: end";

// `text` with `lines` in place of its last begin..end pair (markers compared trimmed), or with
// `lines` appended (after one empty line when the last line is not blank). The text's own line
// separator ("\r\n" when it holds one, else "\n") joins the lines and ends the result.
[[nodiscard]] std::string merge_managed_block(std::string_view text, const std::vector<std::string>& lines);

// True when a script's text names "SteamMultiplayerPeer", calls get_singleton("Steam") or uses
// "Steam." as a name.
[[nodiscard]] bool script_uses_steam(std::string_view script);

}  // namespace quillory::git
