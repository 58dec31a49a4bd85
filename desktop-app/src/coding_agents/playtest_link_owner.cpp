#include "coding_agents/playtest_link_owner.h"

#include "common/path_text.h"
#include "path_policy/project_root.h"

namespace quillory::coding_agents {

bool link_belongs_to_chat(std::string_view link_chat_id, std::string_view chat_id, std::string_view project_path,
                          const ChatFolderLookup& folder_of_chat) {
  if (link_chat_id == chat_id) return true;
  if (!folder_of_chat) return false;
  const auto folder = folder_of_chat(link_chat_id);
  if (!folder) return false;
  auto root = path_policy::open_project_root(*folder);
  return root && common::same_path_components(root->path(), project_path);
}

}  // namespace quillory::coding_agents
