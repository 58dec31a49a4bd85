#pragma once
// Relative paths beneath a held root and the rule every single name must pass. Paths are
// written the same way on every platform ('/' or '\' between names) and names keep to the
// strictest platform's rule, so a project stays portable.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quillory::path_policy {

// A checked path beneath a root: every name passed the lexical rule and the component rule.
struct ProjectRelativePath {
  std::vector<std::string> parents;  // outermost first; empty when the path is one name
  std::string leaf;
};

// Splits a relative path text into its names. Errors (whole texts, no detail):
// "project_path_empty", "project_path_lexical_component_invalid" (a drive or share prefix, a
// root, a leading ".", any ".."), "project_path_windows_component_invalid".
[[nodiscard]] common::Result<ProjectRelativePath> split_project_relative_path(std::string_view text);

// Nothing when `name` is acceptable as one name, else an ErrorText equal to `error_code`.
// Refused: a ':' anywhere, a last character that is a space or '.', and the two characters
// this platform cannot hold inside a name ('\' and NUL). The empty name passes.
[[nodiscard]] common::Result<void> check_windows_component_name(std::string_view name,
                                                               std::string_view error_code);

// True for the names the strictest platform reserves for devices (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, CONIN$, CONOUT$, with any extension and any letter case, e.g. "aux.log").
// Creating, renaming or removing such a name is refused; reading one finds nothing.
[[nodiscard]] bool is_windows_reserved_name(std::string_view name);

// The normalised text of an absolute path: "/" followed by its names joined with '/', with
// repeated separators and "." dropped; nothing for a relative path or one holding "..".
// Names keep their bytes and letter case (names on this platform are case-sensitive).
[[nodiscard]] std::optional<std::string> normalized_path_text(std::string_view absolute_path);

// True when both paths normalise and the texts are equal byte for byte.
[[nodiscard]] bool paths_equal_normalized(std::string_view a, std::string_view b);

// The number of UTF-16 code units the name takes on a system that stores names that way (a
// character beyond the Basic Multilingual Plane counts two; an ill-formed byte counts one).
[[nodiscard]] std::size_t utf16_unit_count(std::string_view name);

// The path as shown to the user: every '\' becomes '/', and bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string path_display_text(std::string_view path);

}  // namespace quillory::path_policy
