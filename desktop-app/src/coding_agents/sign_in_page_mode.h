#pragma once
// The helper mode with which a Claude Code sign-in hands its page address back to the app:
// the agent is started with QUILLORY_CLAUDE_CODE_SIGN_IN_PAGE naming a file and runs this
// program as its browser; the program writes the address there and ends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::coding_agents {

inline constexpr std::string_view kSignInPageVariable = "QUILLORY_CLAUDE_CODE_SIGN_IN_PAGE";

// The first argument after the program that is a web address (http or https, no spaces or
// control characters); nullopt when none is.
std::optional<std::string> first_sign_in_address_argument(const std::vector<std::string>& arguments);

// nullopt (not this mode) when the variable is not set, whatever the arguments; otherwise the
// exit code: 0 when the first address argument was written to "<page file>.part" (made new) and
// renamed over the page file, 1 when there is none or the file cannot be written.
std::optional<int> claude_code_sign_in_page_mode();

// The same for explicit arguments (program first) and variable value.
std::optional<int> claude_code_sign_in_page_mode_for(const std::vector<std::string>& arguments,
                                                     const std::optional<std::string>& page_file);

}  // namespace quillory::coding_agents
