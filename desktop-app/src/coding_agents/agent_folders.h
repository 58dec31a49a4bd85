#pragma once
// The folders the outside coding agents work from, handed over once by the start-up.

#include <filesystem>
#include <optional>

namespace quillory::coding_agents {

struct CodingAgentFolders {
  std::filesystem::path install_resources;
  std::filesystem::path support_folder;
};

// Keeps both folders for the life of the process; the first call wins.
void set_coding_agent_folders(const std::filesystem::path& install_resources,
                              const std::filesystem::path& support_folder);

// The folders handed over, or nullopt before the start-up did.
std::optional<CodingAgentFolders> coding_agent_folders();

}  // namespace quillory::coding_agents
