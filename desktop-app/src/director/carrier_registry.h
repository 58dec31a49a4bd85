#pragma once
// Which kind of agent carries each running turn, for the stage host's tool handlers that run
// outside the turn's own call chain, and the readers of the JSON result cells that a turn's
// tool side fills while the coordinator runs.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::director {

enum class TurnCarrier : std::uint8_t {
  claude = 0,
  chatgpt = 1,
  hosted = 2,
  api_key = 3,
  local = 4,
  external = 5,  // never registered by a turn: the stage host's calls from an outside agent
};

// "claude", "chatgpt", "hosted", "api_key", "local", "external".
[[nodiscard]] std::string_view turn_carrier_text(TurnCarrier carrier);

// What of a turn's agent selection decides its carrier.
struct TurnAgentSelection {
  bool local_model_settings = false;
  bool claude_code_executable = false;
  bool provider_key = false;
  bool chatgpt = false;
  // The turn runs on the user's own AI sign-in and is bound to no account.
  bool account_free = false;
};

// First match: local model, Claude Code, the user's provider key, then ChatGPT (the switch, or
// a turn bound to no account) before the hosted model.
[[nodiscard]] TurnCarrier choose_turn_carrier(const TurnAgentSelection& selection);

// Removes the operation's entry when it ends, on every path.
class TurnCarrierGuard {
 public:
  explicit TurnCarrierGuard(std::string operation_id) : operation_id_(std::move(operation_id)) {}
  TurnCarrierGuard(TurnCarrierGuard&& other) noexcept;
  TurnCarrierGuard& operator=(TurnCarrierGuard&&) = delete;
  TurnCarrierGuard(const TurnCarrierGuard&) = delete;
  TurnCarrierGuard& operator=(const TurnCarrierGuard&) = delete;
  ~TurnCarrierGuard();

 private:
  std::optional<std::string> operation_id_;
};

// Inserts (or replaces) the operation's carrier as chosen from the selection.
[[nodiscard]] TurnCarrierGuard register_turn_carrier(const TurnAgentSelection& selection, std::string_view operation_id);
// The operation's carrier; none when it is not registered.
[[nodiscard]] std::optional<TurnCarrier> registered_turn_carrier(std::string_view operation_id);

// An optional JSON value behind its own lock, filled by a turn's tool side.
struct JsonResultCell {
  std::mutex mutex;
  std::optional<nlohmann::json> value;
};
// A deep copy of the cell's value, taken under its lock; none when it holds nothing.
[[nodiscard]] std::optional<nlohmann::json> read_json_result_cell(JsonResultCell& cell);

}  // namespace quillory::director
