#include "agent_launch/launch_arguments.h"

#include <iostream>

namespace quillory::agent_launch {

std::optional<AgentLaunchRequest> parse_agent_launch_arguments(const std::vector<std::string>& arguments,
                                                               const std::string& working_folder) {
  AgentLaunchRequest request;
  request.working_folder = working_folder;
  bool any = false;
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const std::string& value = arguments[i + 1];
    if (option == "--open-game") {
      request.open_game = value;
    } else if (option == "--answer-to") {
      request.answer_to = value;
    } else if (option == "--your-own-agent" && (value == "on" || value == "off")) {
      request.own_agent = value == "on";
    } else {
      continue;
    }
    any = true;
    ++i;
  }
  if (!any) return std::nullopt;
  return request;
}

std::optional<int> agent_launch_mode() { return std::nullopt; }

void handle_agent_launch_arguments(const std::vector<std::string>& arguments, const std::string& working_folder) {
  if (!parse_agent_launch_arguments(arguments, working_folder)) return;
  std::cerr << "agent_launch_unanswered\n";
}

}  // namespace quillory::agent_launch
