#pragma once
// How a finished turn is summed up from its step records and the project's standing: what it
// ended with, how the standing moved, which finding blocks the project now, which steps failed
// and which files each agent changed, and the usage and timing properties of its product
// event. The turn body decides where each result goes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "director/turn_preparation.h"
#include "engine_agent/step_words.h"
#include "native/compatibility_scan.h"
#include "path_policy/identity.h"
#include "turn_records/chat_content.h"
#include "turn_records/live_state.h"

namespace quillory::director {

// True only when the turn produced both a brief and a build outcome and the project, opened
// with its expected identity, is still nothing but the app's unbuilt scaffold; every failure
// on the way answers false.
[[nodiscard]] bool project_still_unbuilt(bool produced_brief, bool produced_build, std::string_view project_folder,
                                         const std::optional<path_policy::FilesystemIdentity>& expected);

// The text when it is 1 to 32 bytes of a-z and "_", else "unknown".
[[nodiscard]] std::string standing_word(std::string_view text);
// "<before>_to_<after>" when the standing (inspect, native, stage) fell; none otherwise.
[[nodiscard]] std::optional<std::string> project_standing_step_down(std::string_view before, std::string_view after);
// The code of the first finding ranked above advisory; "stage.metadata_absent" for a native
// project without one; none otherwise.
[[nodiscard]] std::optional<std::string> first_blocking_finding(const native::ProjectCompatibilityScan& scan);

struct FailedStepGroup {
  std::string tool;
  std::optional<std::string> code;
  std::optional<std::string> reason;
  std::optional<std::string> argument;
  std::optional<std::string> file_kind;
  std::uint64_t count = 0;
  friend bool operator==(const FailedStepGroup&, const FailedStepGroup&) = default;
};
inline constexpr std::size_t kFailedStepGroupLimit = 10;

// The failed steps (a declined file change does not count) grouped by their five values, the
// largest counts first, ties in the order of the values (absent first); at most ten.
[[nodiscard]] std::vector<FailedStepGroup> failed_step_groups(const std::vector<turn_records::CoordinatorToolCall>& steps);
// The engine agent's item of each failed step that gives one, in stored order.
[[nodiscard]] std::vector<engine_agent::FailedStepItem> failed_step_items(
    const std::vector<turn_records::CoordinatorToolCall>& steps);

struct AgentFileChange {
  std::string agent;
  std::string line;
  friend bool operator==(const AgentFileChange&, const AgentFileChange&) = default;
};
// One entry per non-blank line of each finished "file_change" step, named after the agent of
// its parent call ("" for the main agent, "Agent" when the parent call is unknown).
[[nodiscard]] std::vector<AgentFileChange> changed_files_by_agent(
    const std::vector<turn_records::CoordinatorToolCall>& steps);

// ownAi, then what the turn's evidence holds (asks, subagents, backgroundTasks,
// connectorToolCalls, thread and contextLost), in that order.
[[nodiscard]] nlohmann::ordered_json turn_usage_properties(
    std::string_view provider_kind, const std::optional<turn_records::CoordinatorTurnLiveState>& evidence,
    const std::optional<std::string>& continued_thread_id);

// elapsedMs since the start, firstTextMs and firstActionMs once reached, and "<milestone>Ms"
// for each milestone, as of now.
[[nodiscard]] nlohmann::json build_turn_timing_properties(const TurnTiming& timing);
// The timing properties of a registered turn, none for an unknown key.
[[nodiscard]] std::optional<nlohmann::json> turn_timing_properties(std::string_view turn_key);

}  // namespace quillory::director
