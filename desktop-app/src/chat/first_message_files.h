#pragma once
// The files attached to a chat's first message, copied into that chat's game under
// "references" where they become resources of the game, and the workers behind making a
// project with its chat. Run on the blocking pool.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "native/project_creation.h"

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

// Absent, empty or "unset" (after trimming): unset; "2d", "3d" (lower case only); else none.
[[nodiscard]] std::optional<native::WorldKind> parse_world_kind(std::optional<std::string_view> text);

// The creation runs on a thread of its own, which the caller waits for, so that a failure
// inside it ends only that thread ("project_create_worker_panicked"). A world kind that does
// not parse is "project_world_kind_unrecognised" and creates nothing.
using ProjectChatCreation = std::function<common::Result<native::CreatedProjectChat>(native::WorldKind)>;
[[nodiscard]] common::Result<native::CreatedProjectChat> run_project_chat_creation(
    std::optional<std::string_view> world_kind, const ProjectChatCreation& creation);
[[nodiscard]] common::Result<native::CreatedProjectChat> create_project_chat_worker(
    const std::filesystem::path& database_path, std::string_view title, std::string_view parent_folder,
    std::optional<std::string_view> world_kind);
[[nodiscard]] common::Result<native::CreatedProjectChat> create_project_chat_in_place_worker(
    const std::filesystem::path& database_path, std::string_view folder, std::string_view project_name,
    std::optional<std::string_view> world_kind);

}  // namespace quillory::chat
