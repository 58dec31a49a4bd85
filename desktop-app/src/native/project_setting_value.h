#pragma once
// One value of a `project.godot` setting line as text: the quoting and escapes the engine
// writes around a string value taken off again.

#include <string>
#include <string_view>

namespace quillory::native {

// Trims white space, drops one pair of surrounding double quotes (only when both are there),
// then turns \" into " and, after that, \\ into \ (so \\" stays \").
[[nodiscard]] std::string unquote_project_setting(std::string_view text);

}  // namespace quillory::native
