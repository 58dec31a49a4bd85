#pragma once
// File chores on a game project: taking the rooms add-on folder out file by file while sparing
// files a running editor still needs, taking the builder extension out of the engine's
// extension list, and copying a folder tree from outside the project into it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::path_policy {

inline constexpr std::string_view kRoomsAddonFolder = "addons/quillory_rooms";
inline constexpr std::string_view kExtensionListPath = ".godot/extension_list.cfg";
inline constexpr std::string_view kBuilderExtensionEntry = "res://stage_generated/quillory_builder.gdextension";

// Answers true for a display path ("addons/quillory_rooms/...") whose file must stay.
using KeepFile = std::function<bool(std::string_view display_path)>;

// Removes the rooms add-on folder; the sorted list of what is left ("" list when it is gone or
// was never there). Errors: "addon_removal_open_failed:addons/quillory_rooms:" + detail,
// "addon_removal_listing_failed:addons/quillory_rooms:" + detail.
[[nodiscard]] common::Result<std::vector<std::string>> remove_rooms_addon_folder(const ProjectRoot& root,
                                                                                 const KeepFile& keep);

// Every non-folder entry below project_path/folder, as folder + "/" + names joined by "/";
// unreadable spots are left out, links are listed and never entered.
[[nodiscard]] std::vector<std::string> list_leftover_addon_files(std::string_view project_path,
                                                                 std::string_view folder);

// Takes the builder extension's lines out of ".godot/extension_list.cfg" (removing a file left
// empty). Errors: "builder_extension_list_unstage_failed:", "builder_extension_list_remove_failed:".
[[nodiscard]] common::Result<void> unstage_builder_extension_entry(const ProjectRoot& root);

// Copies the tree at `source_folder` into `destination` ("" for the project folder itself),
// skipping ".DS_Store", ".godot", names `include` refuses, files `keep_existing` keeps and
// files already holding the same bytes; the number of files written. Errors:
// "rooms_addon_read_failed:", "rooms_addon_entry_failed:", "rooms_addon_dir_failed:",
// "rooms_addon_file_failed:", "rooms_addon_write_failed:".
[[nodiscard]] common::Result<std::uint64_t> copy_folder_tree(
    std::string_view source_folder, std::string_view destination, const ProjectRoot& root,
    const std::function<bool(std::string_view name)>& include,
    const std::function<bool(std::string_view destination)>& keep_existing);

// "rooms_addon_write_failed:" + destination + ":" + detail.
[[nodiscard]] common::ErrorText rooms_addon_write_error(std::string_view destination, std::string_view detail);
// "builder_extension_unstage_failed:" + detail.
[[nodiscard]] common::ErrorText builder_extension_unstage_error(std::string_view detail);
// "run_override_theirs_remove_failed:" + detail.
[[nodiscard]] common::ErrorText run_override_theirs_remove_error(std::string_view detail);

}  // namespace quillory::path_policy
