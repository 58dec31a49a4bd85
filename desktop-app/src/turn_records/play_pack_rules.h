#pragma once
// The path rules of a play pack: a safe "res://" path, the members a pack may hold, and the
// check of its manifest's main scene. Pure; any thread.

#include <optional>
#include <string_view>

#include "common/error_text.h"

namespace quillory::turn_records {

// At least one byte after "res://"; no backslash, NUL, quote, apostrophe, line feed or carriage
// return; no empty, "." or ".." step.
[[nodiscard]] bool is_safe_res_path(std::string_view path);

// "play/" (case as written) and at least one byte more; no backslash or NUL; not a ".tscn"
// scene in any case; no empty, "." or ".." step.
[[nodiscard]] bool is_allowed_play_pack_member(std::string_view member);

// None when the main scene is a safe "res://" path; else "play_pack_main_scene_missing".
[[nodiscard]] std::optional<common::ErrorText> check_play_pack_main_scene(std::string_view main_scene);

}  // namespace quillory::turn_records
