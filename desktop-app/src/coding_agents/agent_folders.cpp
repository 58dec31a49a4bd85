#include "coding_agents/agent_folders.h"

#include <mutex>

namespace quillory::coding_agents {

namespace {
std::mutex folders_mutex;
std::optional<CodingAgentFolders> kept_folders;
}  // namespace

void set_coding_agent_folders(const std::filesystem::path& install_resources,
                              const std::filesystem::path& support_folder) {
  std::lock_guard guard(folders_mutex);
  if (!kept_folders) kept_folders = CodingAgentFolders{install_resources, support_folder};
}

std::optional<CodingAgentFolders> coding_agent_folders() {
  std::lock_guard guard(folders_mutex);
  return kept_folders;
}

}  // namespace quillory::coding_agents
