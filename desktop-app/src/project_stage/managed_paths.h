#pragma once
// The folders the app lays into a user's game (its stage records, generated stage files and its
// own engine add-ons), and the test that tells the user's own C# files from them.

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace quillory::project_stage {

inline constexpr std::array<std::string_view, 8> kAppManagedRoots{
    ".quillory/stage-capabilities", "stage_generated",        "addons/boujie_water_shader", "addons/limboai",
    "addons/zavozude",              "addons/phantom_camera", "addons/quillory_rooms",      "addons/quillory_editor"};

// True when the project-relative path is a managed root, lies beneath one, or is a folder above
// one ("addons", ".quillory"). Exact text; the empty path is not managed.
[[nodiscard]] bool is_app_managed_project_path(std::string_view path);

// True for a ".cs" file (the extension in any case) that is not app-managed and begins with
// none of `excluded_prefixes`.
[[nodiscard]] bool is_own_csharp_file(std::string_view path, std::span<const std::string> excluded_prefixes);

}  // namespace quillory::project_stage
