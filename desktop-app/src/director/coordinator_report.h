#pragma once
// What the program keeps of a coordinator run once it has ended: the product event of a crash
// (recorded once per child, never for a coordinator that reported its own failure or was ended
// by the program's own exit), the bounded excerpt of raw output that a failure line shows, and
// the diagnostic picture of the outside agent's run, read from the coordinator's result or,
// after an abnormal end, from the report file it left.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "director/coordinator_output.h"
#include "director/turn_side_tables.h"

namespace quillory::director {

struct DirectorChild;

// Exit codes the program treats as no crash of the coordinator's own: the code a child closed
// by its console's end reads.
inline constexpr std::uint32_t kCoordinatorClosedExitCode = 0x40010004;

// Marks that the app is ending its director work (the exit drain or an update install): the
// children it ends from then on are not reported as crashed. Never cleared.
void hold_coordinator_failure_reports();
[[nodiscard]] bool coordinator_failure_reports_held();

// Records "desktop.coordinator_failed" for a child that ended with a code other than 0. With
// `outcome` its exit code and standard error are used; without, the child's recorded end and
// the report cached when the request could not be handed over.
void report_coordinator_failure(DirectorChild& child, const CoordinatorResponseOutcome* outcome,
                                std::string_view phase, std::string_view operation_id,
                                const std::filesystem::path& state_database);

// "local_director_unavailable:<reason>:<n> bytes[ (truncated)]:<excerpt of the first 4096>".
[[nodiscard]] std::string coordinator_raw_output_text(std::string_view reason, std::string_view bytes);

// The picture of the agent's run: from `outcome` when the coordinator ended with 0, else from
// the report file. Never fails: what could not be read is named in `read_error`.
[[nodiscard]] TurnDiagnosticsReport read_coordinator_report(const CoordinatorResponseOutcome* outcome,
                                                            const std::optional<std::filesystem::path>& report_path);

// ---- live turn state files ----

[[nodiscard]] std::filesystem::path turn_live_state_path(const std::filesystem::path& support_folder,
                                                         std::string_view operation_id);

// The ended turn's summary of a live state: engine and thread only with the values kept, the
// asks evidence only when it counts an ask and lists at most 8 plain tool names.
struct EndedTurnLiveState {
  turn_records::CoordinatorTurnLiveState state;
  std::optional<nlohmann::json> asks;
};

// Reads the file whole, removes it whatever the read gave, and gives its summary; none when
// the file was missing, unreadable or not a live state.
[[nodiscard]] std::optional<EndedTurnLiveState> take_live_turn_state(const std::filesystem::path& file);

// Removes every live state file at least 60 s old that belongs neither to `current_operation`
// nor to an operation still live in this process (`live_here` answers that), recording
// "desktop.director_turn_abandoned" for each unsettled one.
void sweep_abandoned_live_turns(const std::filesystem::path& support_folder,
                                const std::filesystem::path& state_database, std::string_view current_operation,
                                const std::function<bool(std::string_view)>& live_here);

// The agent that waits for the user's answer in a running turn, when an ask is open.
[[nodiscard]] std::optional<std::string> read_live_turn_asking_agent(const std::filesystem::path& support_folder,
                                                                     std::string_view operation_id);

// ---- Claude Code sessions ----

struct ClaudeCodeSessionStart {
  std::string session_id;  // 32 lower-case hex digits
  std::chrono::steady_clock::time_point started;
};

// Clears the chat's exit record of an earlier session, records
// "desktop.claude_code_session_started" and gives the new session's id and start.
[[nodiscard]] ClaudeCodeSessionStart record_claude_code_session_start(const std::filesystem::path& exit_record,
                                                                      const std::filesystem::path& state_database,
                                                                      std::string_view chat_id);

// Records a product event on a detached thread named `thread_name`; a thread that cannot start
// loses the event.
void record_turn_event_in_background(std::string thread_name, std::string event, nlohmann::json properties,
                                     std::filesystem::path state_database);

}  // namespace quillory::director
