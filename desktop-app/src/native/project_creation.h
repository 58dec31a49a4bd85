#pragma once
// Making a new game project together with its chat. Not built on this platform yet: both
// creations answer "create_project_with_chat_not_built" and touch nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "local_state/chats.h"

namespace quillory::native {

enum class WorldKind { unset, two_d, three_d };

// The created chat, with the folder actually used when it differs from the one asked for.
struct CreatedProjectChat {
  local_state::ChatRow chat;
  std::optional<std::string> folder_used;
};

// A new project folder named for `title` inside `parent_folder`, and its chat.
[[nodiscard]] common::Result<CreatedProjectChat> create_project_with_chat(const std::filesystem::path& database_path,
                                                                          std::string_view title,
                                                                          std::string_view parent_folder,
                                                                          WorldKind world_kind);
// A project made in the empty `folder`, and its chat.
[[nodiscard]] common::Result<CreatedProjectChat> create_project_in_place_with_chat(
    const std::filesystem::path& database_path, std::string_view folder, std::string_view project_name,
    WorldKind world_kind);

}  // namespace quillory::native
