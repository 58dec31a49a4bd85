#pragma once
// The files attached to a chat's first message, copied into that chat's game under
// "references" where they become resources of the game. Runs on the blocking pool.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quillory::chat {

// The copy's file name made from an attachment's display name: path, quote and control
// characters become '_', white space is trimmed, "file" when nothing is left.
[[nodiscard]] std::string first_message_copy_name(std::string_view display_name);

// Checks the files as director attachments, then copies the very bytes that were checked into
// "references" beneath the chat's held game folder, each under the first free name ("a.png",
// "a (2).png", ... "a (999).png"); a name already taken by anything is never replaced. Gives
// the "res://references/<name>" path of each copy, in the order given.
[[nodiscard]] common::Result<std::vector<std::string>> copy_first_message_files(
    const std::filesystem::path& database_path, std::string_view chat_id, const std::vector<std::string>& paths);

enum class WorldKind { unset, two_d, three_d };

// Absent, empty or "unset" (after trimming): unset; "2d", "3d" (lower case only); else none.
[[nodiscard]] std::optional<WorldKind> parse_world_kind(std::optional<std::string_view> text);

}  // namespace quillory::chat
