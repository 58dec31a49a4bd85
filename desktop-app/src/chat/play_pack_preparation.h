#pragma once
// Small steps of preparing a play pack of the user's game: its version, whether an engine
// command runs headless, the first export preset forced to a non-server export, whether the
// game has C# sources, and the log line of an unreadable share link. Pure, except that the
// version reads the project file; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::chat {

// `config/version` of section `application` in the folder's project.godot, unquoted and
// trimmed; none when missing or empty.
[[nodiscard]] std::optional<std::string> read_project_version(std::string_view project_folder);

// "--headless", or "--display-driver" followed by "headless" in any ASCII case.
[[nodiscard]] bool command_runs_headless(const std::vector<std::string>& arguments);

// Every `dedicated_server` line of section [preset.0] becomes "dedicated_server=false\n";
// everything else is kept byte for byte.
[[nodiscard]] std::string force_preset_dedicated_server_off(std::string_view presets);

// One line per script path, in the given order: "- <path>: <summary>" with the script's summary
// (its leading comment block), or "- <path>" when it has none or is missing, unreadable or
// larger than 64 KiB.
[[nodiscard]] std::vector<std::string> list_script_summaries(const path_policy::ProjectRoot& root,
                                                             const std::vector<std::string>& paths);

// The game's files that it loads by a literal path, from the scan of every file beneath the
// folder.
[[nodiscard]] common::Result<std::vector<std::string>> files_loaded_by_path(const std::filesystem::path& project_folder);

// Any entry ending in ".cs", ASCII case ignored.
[[nodiscard]] bool has_csharp_sources(const std::vector<std::string>& entries);

// Logs "play_pack: share_link_unread ..." to standard error when `result` failed; gives it back.
template <class T>
common::Result<T> log_share_link_unread(common::Result<T> result, std::string_view chat_id, std::string_view link_id);
void write_share_link_unread_line(std::string_view chat_id, std::string_view link_id, const common::ErrorText& error);

template <class T>
common::Result<T> log_share_link_unread(common::Result<T> result, std::string_view chat_id, std::string_view link_id) {
  if (!result) write_share_link_unread_line(chat_id, link_id, result.error());
  return result;
}

}  // namespace quillory::chat
