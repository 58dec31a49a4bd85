#pragma once
// An outside coding agent starts the app with launch options: "--open-game <folder>",
// "--answer-to <file>" and "--your-own-agent on|off".

#include <optional>
#include <string>
#include <vector>

namespace quillory::agent_launch {

struct AgentLaunchRequest {
  std::optional<std::string> open_game;
  std::optional<std::string> answer_to;
  std::optional<bool> own_agent;
  std::string working_folder;
};

// The launch options among `arguments` (program first); nullopt when there are none.
std::optional<AgentLaunchRequest> parse_agent_launch_arguments(const std::vector<std::string>& arguments,
                                                               const std::string& working_folder);

// The helper mode of the launching process. The app answers launches itself once it runs, so
// this process is left to start the app: not handled (nullopt).
std::optional<int> agent_launch_mode();

// Acts on launch options given to the first instance. Nothing in this build answers a launch
// yet: a request is logged as "agent_launch_unanswered" and otherwise left alone.
void handle_agent_launch_arguments(const std::vector<std::string>& arguments, const std::string& working_folder);

}  // namespace quillory::agent_launch
