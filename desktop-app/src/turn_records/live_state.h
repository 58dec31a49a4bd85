#pragma once
// The live account of a running turn that the coordinator writes, and writes again, as
// `director-turn-live-v1/<operation id>.json` beneath the folder the turn gives it, with the
// evidence records nested in it (the silence evidence is also nested in the stall envelope and
// the failure line). The program only ever reads the file, whole, and reads it anew each time:
// a missing, unreadable, half-written or refused file is "no live state".

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/record_reader.h"
#include "runtime/record_writers.h"

namespace quillory::turn_records {

using common::ReadResult;

inline constexpr std::string_view kTurnLiveFolder = "director-turn-live-v1";

struct CoordinatorSilenceEvidence {
  std::optional<std::uint64_t> notification_count;
  std::optional<std::uint64_t> silent_for_ms;
  std::optional<std::string> last_notification_method;
  std::optional<std::uint64_t> provider_requests;
  std::optional<std::string> active_item_type;
  std::optional<std::string> active_item_tool;
  std::optional<std::uint64_t> active_item_age_ms;
  std::optional<std::string> last_item_type;
  std::optional<std::string> last_item_tool;
  std::optional<std::uint64_t> ask_open_for_ms;
  std::optional<std::uint64_t> suspended_ms;
  std::optional<std::uint64_t> prompt_read_tokens;
  std::optional<std::uint64_t> prompt_total_tokens;
};

// The asks evidence is the record the program also writes into its own reports.
using CoordinatorAsksEvidence = runtime::CoordinatorAsksEvidence;

struct CoordinatorAgentsEvidence {
  std::uint32_t started = 0;
  std::uint32_t background = 0;
};

struct CoordinatorTurnLiveState {
  std::uint64_t at_ms = 0;
  bool settled = false;
  std::optional<std::string> engine;
  std::optional<std::string> thread;
  CoordinatorSilenceEvidence silence;
  std::optional<CoordinatorAsksEvidence> asks;
  std::optional<CoordinatorAgentsEvidence> agents;
  std::optional<std::map<std::string, std::uint32_t>> connector_tool_calls;
  std::optional<std::string> asking_agent;
  std::optional<std::uint32_t> running_agents;
  std::optional<std::string> thread_resume_code;
  std::optional<std::string> thread_save_code;
};

ReadResult<CoordinatorTurnLiveState> read_coordinator_turn_live_state(std::string_view text);
ReadResult<CoordinatorSilenceEvidence> read_coordinator_silence_evidence(std::string_view text);
ReadResult<CoordinatorAsksEvidence> read_coordinator_asks_evidence(std::string_view text);
ReadResult<CoordinatorAgentsEvidence> read_coordinator_agents_evidence(std::string_view text);

// ---- the file ----

// The live state of operation `operation_id` beneath `live_root` (the folder that holds
// `director-turn-live-v1`), or none: a missing or unreadable file, a link in place of the file,
// an operation id that is not one plain name, a torn or refused document.
std::optional<CoordinatorTurnLiveState> read_turn_live_state_file(std::string_view live_root,
                                                                  std::string_view operation_id);

// ---- what the consumers take from a live state ----

// The time since `at_ms`, 0 when it lies after `now_ms`.
std::uint64_t live_state_age_ms(const CoordinatorTurnLiveState& state, std::uint64_t now_ms);
// The count of running agents to show: 1 to 999 while not settled, else none.
std::optional<std::uint32_t> live_running_agents(const CoordinatorTurnLiveState& state);
// Whether an ask is open: not settled and `askOpenForMs` present.
bool live_ask_open(const CoordinatorTurnLiveState& state);
// The asking agent to show with an open ask: 1 to 480 bytes with no control character (below
// 32, or 127 to 159); none otherwise or when no ask is open.
std::optional<std::string> live_asking_agent(const CoordinatorTurnLiveState& state);
// A thread resume or save code the turn engine keeps: 1 to 128 characters, a-z first, then
// a-z, 0-9 or "_".
bool is_kept_thread_code(std::string_view code);
// The silence evidence as of `now_ms`: the three running durations grown by the time since
// `at_ms`, saturating.
CoordinatorSilenceEvidence silence_as_of(const CoordinatorTurnLiveState& state, std::uint64_t now_ms);

// The running-agents count of a live file, for listings: none for anything but a readable,
// unsettled state with 1 to 999 running agents.
std::optional<std::uint32_t> read_live_running_agents(std::string_view live_root, std::string_view operation_id);

}  // namespace quillory::turn_records
