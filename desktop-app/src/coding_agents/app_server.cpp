#include "coding_agents/app_server.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/process.h"

namespace quillory::coding_agents {

namespace {

constexpr std::array<std::string_view, 8> kRemoved = {"CODEX_HOME",      "CODEX_API_KEY",  "CODEX_AUTH_TOKEN",
                                                      "CHATGPT_BASE_URL", "OPENAI_API_KEY", "OPENAI_BASE_URL",
                                                      "OPENAI_ORG_ID",   "OPENAI_PROJECT_ID"};

bool removed(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  return std::ranges::find(kRemoved, name) != kRemoved.end();
}

}  // namespace

platform::ChildSpec codex_app_server_command(const std::string& codex_path, const std::string& codex_home) {
  platform::ChildSpec spec;
  spec.program = codex_path;
  spec.arguments = {"app-server", "--listen", "stdio://"};
  std::vector<std::string> environment = platform::environment_entries();
  std::erase_if(environment, [](const std::string& entry) { return removed(entry); });
  environment.push_back("CODEX_HOME=" + codex_home);
  spec.environment = std::move(environment);
  spec.input = platform::ChildStream::pipe;
  spec.output = platform::ChildStream::pipe;
  spec.error_output = platform::ChildStream::null_device;
  return spec;
}

}  // namespace quillory::coding_agents
