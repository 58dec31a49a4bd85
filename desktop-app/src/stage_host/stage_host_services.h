#pragma once
// What the stage host needs of the director (a turn's cancel flag, operation admission, the
// turn carriers, the side effects of an outside agent's burst, the coordinator's process) and of
// the engine agent. Both sit above the stage host, so the director hands these in once at
// start-up. A service left empty answers that it is unavailable; the stage host never guesses.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "stage_host/tool_call_context.h"

namespace quillory::stage_host {

// The coordinator of an operation as the director last saw it.
struct CoordinatorProcessView {
  int pid = 0;
  std::optional<int> exit_status;  // set once its exit was observed
};

struct StageHostServices {
  // Whether the turn's cancel flag is set; an unknown turn is not cancelled.
  std::function<bool(std::string_view turn_id)> turn_cancelled;
  // Admits a director operation for a stage tool (state database, chat id, operation id); the
  // admission lasts while the answer is held.
  std::function<common::Result<std::shared_ptr<void>>(const std::filesystem::path&, std::string_view,
                                                      std::string_view)>
      admit_operation;
  // The carrier word of a running turn ("claude", "chatgpt", "hosted", "api_key", "local").
  std::function<std::optional<std::string>(std::string_view turn_id)> turn_carrier;
  // Tells the interface that an outside agent's burst ended (state database, chat id, burst label).
  std::function<void(const std::filesystem::path&, std::string_view, std::string_view)> agent_burst_ended;
  // The coordinator of an operation, when the director still has it.
  std::function<std::optional<CoordinatorProcessView>(std::string_view operation_id)> coordinator_process;
  // Serves one engine request (the argument object) and answers its tool result object.
  std::function<nlohmann::json(const nlohmann::json& arguments, const ToolCallContext& context)> live_engine_agent;
};

// Replaces the services; the director calls it once at start-up, before any pipe is opened.
void install_stage_host_services(StageHostServices services);

// The services installed, or an empty record before the start-up has installed them. The copy
// stays usable while another install replaces the record.
[[nodiscard]] std::shared_ptr<const StageHostServices> stage_host_services();

}  // namespace quillory::stage_host
