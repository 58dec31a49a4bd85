#pragma once
// The program's managed blocks in a game's git files: the ignore block that keeps the
// program's own files out of commits and the attribute block that routes project.godot through
// the clean filter. Blocks go into the tracked ".gitignore" / ".gitattributes" of a game the
// program made, and into the git folder's "info/exclude" / "info/attributes" of any other
// game; every written block is listed in the project additions record.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/project_file_services.h"
#include "path_policy/project_root.h"
#include "path_policy/tree_walk.h"

namespace quillory::path_policy {

inline constexpr std::string_view kManagedBlockBeginLine = "# Quillory: begin";
inline constexpr std::string_view kManagedBlockEndLine = "# Quillory: end";
inline constexpr std::string_view kProjectFilterName = "quillory-project";

// The ignore block for a game, composed from whether the program made it and whether its
// scripts use Steam.
[[nodiscard]] std::vector<std::string> managed_ignore_lines(bool app_made, bool uses_steam);
// The five lines of the attribute block.
[[nodiscard]] std::vector<std::string> managed_attribute_lines();

// True when a script of the listed project (outside the program's own folders) uses Steam.
[[nodiscard]] bool project_scripts_use_steam(const std::vector<ListedEntry>& entries, const ProjectRoot& root,
                                             const GitBlockServices& services);

// Merges the block into the project file `path` and records it; whether the bytes changed.
// Errors: label + "_unreadable:", "_not_utf8", "_write_failed:"; the record's errors.
[[nodiscard]] common::Result<bool> write_managed_block_in_project(const ProjectRoot& root, std::string_view path,
                                                                  std::string_view label,
                                                                  const std::vector<std::string>& lines,
                                                                  const GitBlockServices& services);
// The same for ".git/info/exclude" or ".git/info/attributes" inside the repository's git
// folder, which is replaced by write-new, sync, rename. Adds label + "_no_repository" and
// label + "_folder_failed:".
[[nodiscard]] common::Result<bool> write_managed_block_in_git_dir(const ProjectRoot& root, std::string_view path,
                                                                  std::string_view label,
                                                                  const std::vector<std::string>& lines,
                                                                  const GitBlockServices& services);
// Adds the block entry for `path` to an existing additions record that has none for it.
[[nodiscard]] common::Result<void> record_managed_block(const ProjectRoot& root, std::string_view path,
                                                        const GitBlockServices& services);
// Takes the block out of ".gitignore" or ".gitattributes" (removing a file left empty) and
// drops its record entry. Error: "git_block_move_failed:" + path + ":" + detail.
[[nodiscard]] common::Result<void> remove_managed_block_from_project(const ProjectRoot& root, std::string_view path,
                                                                     const GitBlockServices& services);

// The project folder's path below the folder that holds ".git", each component followed by
// "/" ("" at the repository root); none without a repository.
[[nodiscard]] std::optional<std::string> repository_relative_prefix(std::string_view project_path);

// An anchored pattern ("/..." or "!/...") with the prefix put after its "/"; the prefix's
// pattern characters (\ [ ] * ?) are escaped so it matches only its own folder.
[[nodiscard]] std::string prefix_anchored_pattern(std::string_view pattern, std::string_view prefix);
[[nodiscard]] std::vector<std::string> prefix_ignore_lines(const std::vector<std::string>& lines,
                                                           std::string_view prefix);
[[nodiscard]] std::vector<std::string> prefix_attribute_lines(const std::vector<std::string>& lines,
                                                              std::string_view prefix);

// `text` in double quotes with each "\" and '"' escaped by a backslash: the quoted form git
// reads both in an attribute line's pattern and in a config value.
[[nodiscard]] std::string git_double_quoted(std::string_view text);

}  // namespace quillory::path_policy
