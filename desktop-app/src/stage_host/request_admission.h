#pragma once
// The decisions a turn pipe request's admission rests on: which agent is calling and how it is
// named, which game files an engine method changes, whether the game is running, and the
// answer that replaces a refused tool's result. None of these fails: what cannot be found is
// "nothing".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "stage_host/project_path_locks.h"
#include "stage_host/turn_agent_registry.h"
#include "stage_host/turn_pipe_context.h"

namespace quillory::stage_host {

// The agent above `id` (a tool call's id: the calling agent; an agent's id: the agent that
// started it) under `turn_key`; none when the registry has no such turn or id or no parent.
[[nodiscard]] std::optional<std::string> agent_parent_id(TurnAgentRegistry& registry, std::string_view turn_key,
                                                         std::string_view id);
[[nodiscard]] std::optional<std::string> agent_name(TurnAgentRegistry& registry, std::string_view turn_key,
                                                    std::string_view agent_id);
// The agents above `agent_id`, nearest first, at most 8, stopping where the chain loops.
[[nodiscard]] std::vector<std::string> agent_ancestor_ids(TurnAgentRegistry& registry, std::string_view turn_key,
                                                          std::string_view agent_id);
// How messages name an agent: "the Builder agent", "the Review agent", "another agent".
[[nodiscard]] std::string agent_description(const std::optional<std::string>& name);

// Waits until `tool_call_id` is registered under the turn, looking every 25 ms for at most 2 s
// (the coordinator may report a call just after the call arrives). True when it appeared.
bool wait_for_registered_call(TurnAgentRegistry& registry, std::string_view turn_key, std::string_view tool_call_id);

// The "res://" form of a request path (res://, relative to the game or absolute inside it).
[[nodiscard]] std::optional<std::string> project_res_path(std::string_view game_folder, std::string_view path);
// The "res://" forms of the text's lines, in order, lines that give none left out.
[[nodiscard]] std::vector<std::string> first_res_path_in_lines(std::string_view game_folder, std::string_view text);

// The member's text, trimmed, when it is a string with something other than white space.
[[nodiscard]] std::optional<std::string> trimmed_string_param(const nlohmann::json& params, std::string_view name);
// The paths an engine method changes ("res://" or game-relative texts), in claim order.
[[nodiscard]] std::vector<std::string> lock_scopes_for_method(std::string_view method, const nlohmann::json& params,
                                                              const TurnPipeContext& context);

// Whether the game of the chat is starting or running, as the run host says.
[[nodiscard]] bool game_run_is_active(std::string_view chat_id, const TurnPipeContext& context);
[[nodiscard]] std::string game_run_held_refusal_text(const PathLockHolder& holder, std::string_view chat_id);

struct RefusalContext {
  const PathLockHolder* holder = nullptr;  // the caller, when admission built one
  std::string_view chat_id;
  std::string_view method;     // the engine method, or the tool name
  std::string_view tool_name;
  const nlohmann::json* request = nullptr;  // the parsed request JSON, when it parsed
};
// The tool result that answers a refused request; logs one "agent_lease_refused" line.
[[nodiscard]] nlohmann::json build_refusal_result(const RefusalContext& refusal, std::string_view text);

// The give-up test of a pipe request's claim: the director turn was cancelled (as the stage host
// services say).
[[nodiscard]] bool should_give_up(const TurnPipeContext& context);

// A value from outside (an agent's name or id, a tool name) made fit for one log line: control
// bytes and backslashes escaped, bytes that are not UTF-8 replaced, cut at `max_bytes`.
[[nodiscard]] std::string log_safe_text(std::string_view text, std::size_t max_bytes = 256);

}  // namespace quillory::stage_host
