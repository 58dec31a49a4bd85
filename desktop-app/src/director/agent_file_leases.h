#pragma once
// Leases on project files taken from the changes the coordinator's agents report. Several
// agents may change one game's files at once: the main agent of a turn, its sub-agents and the
// agents of another chat. Each file's lease names the agent that last changed it; a change by an
// agent that is neither that agent nor one of its descendants in the same turn goes over the
// lease: the lease stays, the overwrite is logged, and the writer's turn is told at its end.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stage_host/project_path_locks.h"
#include "director/turn_output_state.h"
#include "turn_records/chat_content.h"

namespace quillory::director {

inline constexpr std::size_t kMaxHeldPathNotices = 512;
inline constexpr std::string_view kMainAgentLabel = "Quillory";

// The key and display path of a project file, the same as the path locks use.
[[nodiscard]] inline std::optional<stage_host::LockPath> canonical_project_path_key(std::string_view text) {
  return stage_host::normalize_lock_path(text);
}

// Takes or goes over the lease of every path of a done "file_change" step (its detail, one path
// per line). Never fails: without a project folder for the turn, or for a line that gives no
// key, nothing changes.
void apply_file_change_leases(const TurnOutputState& state, const turn_records::CoordinatorToolCall& event);

// The overwrites made by sub-agents: chat id -> the sub-agent's call id -> (display path, held
// by), in log order.
using LeaseOverwriteSummary =
    std::map<std::string, std::map<std::string, std::vector<std::pair<std::string, std::string>>>>;
[[nodiscard]] LeaseOverwriteSummary summarize_lease_overwrites();

// Removes and returns the turn's notices of files that stayed with another agent (at most 512).
[[nodiscard]] std::vector<turn_records::HeldPathEntry> take_held_path_notices(std::string_view turn_key);

// Tests only: empties the notices.
void reset_held_path_notices_for_tests();

}  // namespace quillory::director
