#pragma once
// Whether a shared play pack's link belongs to a chat: made in that chat, or in another chat
// of the same game folder.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::coding_agents {

// The folder of a chat, none when there is no such chat (or no database to ask).
using ChatFolderLookup = std::function<std::optional<std::string>(std::string_view chat_id)>;

// True when the link's chat is `chat_id`; otherwise true when `folder_of_chat` (when given)
// finds the link's chat and its folder opens as a project root whose final path equals
// `project_path` component by component. A missing chat or a folder that does not open does
// not count.
[[nodiscard]] bool link_belongs_to_chat(std::string_view link_chat_id, std::string_view chat_id,
                                        std::string_view project_path, const ChatFolderLookup& folder_of_chat);

}  // namespace quillory::coding_agents
