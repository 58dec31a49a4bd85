#pragma once
// The tree of agent calls of each running turn: which call started which (the main agent, its
// sub-agents, their sub-agents) and the role each sub-agent was given. The turn's tool steps
// fill it; the leases and the turn authority read it to tell whose file a change went over.
// One process-wide registry under one lock, keyed by turn key; the turn body removes a turn's
// entry when the turn ends.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::director {

inline constexpr std::size_t kMaxAgentCallsPerTurn = 8192;
inline constexpr std::size_t kMaxCallAncestors = 8;

// Records (or replaces) the parent of a call and, when given, its role. A turn keeps at most
// 8,192 calls; a further new call is dropped, a known one is still updated.
void record_agent_call(std::string_view turn_key, std::string_view call_id,
                       const std::optional<std::string>& parent_call_id, const std::optional<std::string>& role);

// The role recorded for the call, or none.
[[nodiscard]] std::optional<std::string> role_of_call(std::string_view turn_key, std::string_view call_id);

// The call's parent, its parent's parent and so on, nearest first: up to 8 calls, ending at a
// call without a parent or before a call already collected (or the start).
[[nodiscard]] std::vector<std::string> ancestors_of_call(std::string_view turn_key, std::string_view call_id);

// How an agent holding a file is named to others: "another agent" for no role, a blank one or
// "agent"; "the <role>" when the role ends with "agent"; else "the <role> agent".
[[nodiscard]] std::string agent_owner_label(const std::optional<std::string>& role);

// Forgets the turn's calls.
void remove_turn_agent_calls(std::string_view turn_key);

// Tests only: empties the registry.
void reset_agent_calls_for_tests();

}  // namespace quillory::director
