#pragma once
// Command-line helper modes that undo or serve the app's presence outside its window:
// "mcp" (the external stage's MCP server for an outside coding agent), "--remove-from-path"
// and "--remove-agent-connection". Each is recognised only as the first argument.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillory::agent_launch {

// nullopt when the first argument is none of the three; otherwise the exit code:
// "mcp" 2 with a further argument (usage line on standard error), else 1 while the MCP server
// is not available ("quillory_mcp_unavailable:<detail>"); "--remove-from-path" 0 (no per-user
// search path is kept for the program, so nothing needs removing); "--remove-agent-connection"
// 0 with the coordinator's answer on standard output, 1 with
// "agent_connection_not_removed:<detail>" on standard error.
std::optional<int> remove_agent_connection_mode(const std::optional<std::filesystem::path>& roaming_data_folder);
std::optional<int> remove_agent_connection_mode_for(const std::vector<std::string>& arguments,
                                                    const std::optional<std::filesystem::path>& roaming_data_folder);

}  // namespace quillory::agent_launch
