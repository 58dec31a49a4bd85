#pragma once
// The command that starts Codex as an app server speaking on its standard input and output.

#include <string>

#include "platform/child_process.h"

namespace quillory::coding_agents {

// "<codex> app-server --listen stdio://" with CODEX_HOME set to `codex_home` and the provider
// variables taken out of the inherited environment, so the server only uses what its home holds;
// standard input and output are pipes, standard error the null device.
[[nodiscard]] platform::ChildSpec codex_app_server_command(const std::string& codex_path, const std::string& codex_home);

}  // namespace quillory::coding_agents
