#include "agent_launch/connection_modes.h"

#include <iostream>
#include <string_view>

#include "common/result.h"
#include "runtime/director_runtime.h"
#include "runtime/install_folder.h"
#include "platform/process.h"
#include "platform/user_folders.h"

namespace quillory::agent_launch {

namespace {

std::string trimmed(std::string_view text) {
  const std::string_view spaces = " \t\r\n\f\v";
  std::size_t begin = text.find_first_not_of(spaces);
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(spaces);
  return std::string(text.substr(begin, end - begin + 1));
}

common::Result<std::string> remove_agent_connection(const std::optional<std::filesystem::path>& roaming_data_folder) {
  auto install_root = runtime::app_install_folder();
  if (!install_root) return std::unexpected(install_root.error());
  auto proof = runtime::proved_director_runtime(*install_root);
  if (!proof) return std::unexpected(proof.error());
  if (!roaming_data_folder) return common::fail("app_roaming_data_folder_unavailable");
  auto home = platform::environment_value("HOME");
  if (!home || home->empty()) return common::fail("agent_connection_home_unavailable");
  const std::filesystem::path agent_kit = *roaming_data_folder / "agent-kit";
  auto node = runtime::process_argument_path((*proof)->node_path);
  if (!node) return std::unexpected(node.error());
  auto entry = runtime::process_argument_path((*proof)->coordinator_path);
  if (!entry) return std::unexpected(entry.error());
  auto kit = runtime::process_argument_path(agent_kit.string());
  if (!kit) return std::unexpected(kit.error());
  platform::ChildRun run;
  run.program = *node;
  run.arguments = {*entry, "--remove-agent-connection", *home, *kit};
  run.input = platform::ChildInput::null_device;
  run.output = platform::ChildOutputMode::capture;
  run.error_output = platform::ChildOutputMode::null_device;
  auto ended = platform::run_child(run);
  if (!ended) return common::fail("agent_connection_remove_failed", ended.error().text());
  std::string answer = trimmed(ended->output);
  if (ended->exit_code != 0) {
    if (!answer.empty()) return common::fail(answer);
    std::string status = ended->signalled ? "signal: " + std::to_string(ended->exit_code - 128)
                                          : "exit status: " + std::to_string(ended->exit_code);
    return common::fail("agent_connection_remove_failed", status);
  }
  return answer;
}

}  // namespace

std::optional<int> remove_agent_connection_mode_for(const std::vector<std::string>& arguments,
                                                    const std::optional<std::filesystem::path>& roaming_data_folder) {
  if (arguments.size() < 2) return std::nullopt;
  const std::string& mode = arguments[1];
  if (mode == "mcp") {
    if (arguments.size() > 2) {
      std::cerr << ("quillory mcp takes no arguments; got " + arguments[2] + "\n");
      return 2;
    }
    std::cerr << "quillory_mcp_unavailable:external_stage_mcp_unavailable\n";
    return 1;
  }
  if (mode == "--remove-from-path") return 0;
  if (mode == "--remove-agent-connection") {
    auto removed = remove_agent_connection(roaming_data_folder);
    if (!removed) {
      std::cerr << ("agent_connection_not_removed:" + removed.error().text() + "\n");
      return 1;
    }
    std::cout << (*removed + "\n");
    std::cout.flush();
    return 0;
  }
  return std::nullopt;
}

std::optional<int> remove_agent_connection_mode(const std::optional<std::filesystem::path>& roaming_data_folder) {
  return remove_agent_connection_mode_for(platform::process_arguments(), roaming_data_folder);
}

}  // namespace quillory::agent_launch
