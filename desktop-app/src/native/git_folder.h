#pragma once
// Finding a project's git folder from plain paths, and taking the program's managed block out
// of a git text file.
#include <optional>
#include <string>
#include <string_view>

namespace quillory::native {

// Walks up from `folder` to the first folder holding an entry ".git": that entry when it is a
// folder; otherwise the folder its "gitdir:" line names (relative to the folder holding it),
// joined with what its "commondir" file names when there is one. None when no folder up the
// chain holds ".git" or the ".git" file cannot be read.
[[nodiscard]] std::optional<std::string> find_git_dir(std::string_view folder);

// For a name of at least five characters beginning ".git/": the rest of it inside the git
// folder of `project_path`; none otherwise or without a git folder.
[[nodiscard]] std::optional<std::string> resolve_git_dir_path(std::string_view project_path, std::string_view name);

// The text without the lines from the nearest begin marker before the last end marker through
// that end marker (markers compared trimmed), and without one blank line directly before the
// begin line; the rest joined with the text's own separator plus a final one, or "" when no
// line is left. None when there is no such pair.
[[nodiscard]] std::optional<std::string> remove_managed_block_text(std::string_view text, std::string_view begin,
                                                                   std::string_view end);

}  // namespace quillory::native
