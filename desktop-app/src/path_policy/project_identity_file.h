#pragma once
// Reads of the program's own small files inside a game project, through a held root: the
// project identity file, the asset acquisitions folder, the game brief and the thumbnail. The
// identity, brief and thumbnail readers treat a missing or damaged file as none, so a foreign
// or broken project never stops the views that ask for them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "path_policy/rooted_read.h"
#include "path_policy/tree_walk.h"

namespace quillory::path_policy {

inline constexpr std::string_view project_identity_file_path = ".quillory/project-identity.json";
inline constexpr std::uint64_t project_identity_file_max_bytes = 65536;
inline constexpr std::uint64_t project_thumbnail_max_bytes = 4194304;
inline constexpr std::uint32_t project_thumbnail_max_side = 4096;
inline constexpr std::uint64_t game_brief_max_bytes = 65536;

// The bytes of the project identity file, at most 64 KiB. Errors: the open's texts,
// "project_file_read_failed:" + system text, "project_identity_file_too_large".
[[nodiscard]] common::Result<FileBytes> read_project_identity_bytes(const ProjectRoot& root);

// The project id of a bound root's identity file when the file holds exactly "schemaVersion"
// ("quillory.localProjectIdentity.v1"), "surface" ("local_native_windows_x86_64") and a valid
// "projectId"; none for anything else (an unbound root, a missing, oversized or invalid file).
[[nodiscard]] std::optional<std::string> read_project_identity_file(const ProjectRoot& root);

// The "projectId" string of the identity file when it is not blank, untrimmed; other members
// are ignored. None for anything else.
[[nodiscard]] std::optional<std::string> read_project_identity_file_loose(const ProjectRoot& root);

// Every file and folder beneath ".quillory/assets/acquisitions", in scan order, with paths
// relative to the project ('/' between names). A missing folder on the way gives an empty list.
// Errors: the child opens' and the scan's texts.
[[nodiscard]] common::Result<std::vector<ListedEntry>> list_asset_acquisition_entries(const ProjectRoot& root);

// The project's "GAME-BRIEF.md" as text (ill-formed UTF-8 replaced by U+FFFD), at most 64 KiB.
// None for a blank folder path, a folder that cannot be opened or a missing file; the bounded
// read's errors otherwise.
[[nodiscard]] common::Result<std::optional<std::string>> read_game_brief(std::string_view folder_path);

// ".quillory/thumbnail.png" as a "data:image/png;base64," URL. None for a blank folder path, a
// folder that cannot be opened, a missing or unreadable file, a file that is not a PNG or has
// a zero side. Errors: "project_thumbnail_too_large" (more than 4 MiB),
// "project_thumbnail_dimensions_invalid" (a side over 4096 pixels).
[[nodiscard]] common::Result<std::optional<std::string>> read_project_thumbnail(std::string_view folder_path);

}  // namespace quillory::path_policy
