#pragma once
// The settings of a game's "project.godot" as plain texts, for callers that only look values up.

#include <map>
#include <string>
#include <string_view>

namespace quillory::plugins {

// "section/key" (the bare key before any section header) -> the value text after "=", trimmed,
// as the engine file's one reader (native) finds it: a value that opens a bracket or a string
// continues over the following lines. A leading byte-order mark is skipped; a repeated key
// keeps its last value.
[[nodiscard]] std::map<std::string, std::string> read_project_config_map(std::string_view text);

}  // namespace quillory::plugins
