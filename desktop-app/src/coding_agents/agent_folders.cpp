#include "coding_agents/agent_folders.h"

#include "common/kept_value.h"


namespace quillory::coding_agents {

namespace {
common::KeptValue<CodingAgentFolders> kept_folders;
}  // namespace

void set_coding_agent_folders(const std::filesystem::path& install_resources,
                              const std::filesystem::path& support_folder) {
  kept_folders.keep(CodingAgentFolders{install_resources, support_folder});
}

std::optional<CodingAgentFolders> coding_agent_folders() { return kept_folders.get(); }

}  // namespace quillory::coding_agents
