#pragma once
// Small tests and mappings that scans of folders, file lists and the environment hand to their
// walks: the motion-capture listing, the live turn state reader, the compatibility scan, the
// read-by-path scan, the coordinator's proxy variables and the Blender asset lookup. Each is pure
// or only reads the file system or the environment; a file counts as present when its metadata
// can be read, and any error counts as missing. Paths compare exactly (names on this system are
// case-sensitive).

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace quillory::common {

// "render/animation.glb" exists in the capture folder.
[[nodiscard]] bool has_rendered_animation(const std::filesystem::path& capture_folder);

// 2 to 32 bytes: an ASCII lower-case letter, then lower-case letters, digits and "_".
[[nodiscard]] bool is_live_state_identifier(std::string_view text);

// One or more ASCII digits, a ".", and a non-empty rest that begins with a digit ("4.3", "4.3.1").
[[nodiscard]] bool looks_like_engine_version(std::string_view text);

// False when `path` begins with one of `folders` and is at least two bytes longer than it.
[[nodiscard]] bool is_outside_listed_folders(std::string_view path, std::span<const std::string> folders);

// The variable's name and its value without surrounding white space, when it is set, valid
// UTF-8 and not blank.
struct EnvironmentSetting {
  std::string name;
  std::string value;
  friend bool operator==(const EnvironmentSetting&, const EnvironmentSetting&) = default;
};
[[nodiscard]] std::optional<EnvironmentSetting> read_trimmed_env_var(std::string_view name);

// False for names beginning with "."; else whether "<folder>/<name>/source/<name>.blend" exists.
[[nodiscard]] bool has_blender_source_for(const std::filesystem::path& folder, std::string_view name);

// One entry of a scan: its path with "/" separators as scanned, and whether it is a folder.
struct ScannedEntry {
  std::string path;
  bool is_folder = false;
};
// For a folder: true when its last "/" piece begins with ".", or `file_paths` holds
// "<path>/.gdignore" or "<path>/project.godot". False for every other entry.
[[nodiscard]] bool is_ignored_folder(const ScannedEntry& entry, const std::set<std::string, std::less<>>& file_paths);

// The name reduced to its ASCII letters and digits, lower-cased, equals `wanted`.
[[nodiscard]] bool matches_compact_name(std::string_view name, std::string_view wanted);

}  // namespace quillory::common
