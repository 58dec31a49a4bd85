#pragma once
// What the turn writes from the coordinator's records: the action message of a tool call
// ("QUILLORY_ACTION:"), the ask message ("QUILLORY_ASK:"), and the small records the
// interface and the coordinator receive (the turn result payload, connector entries, held
// paths, an own-AI usage window).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "turn_records/coordinator_result.h"
#include "turn_records/envelopes.h"

namespace quillory::turn_records {

inline constexpr std::string_view kActionMessagePrefix = "QUILLORY_ACTION:";
inline constexpr std::string_view kAskMessagePrefix = "QUILLORY_ASK:";

enum class ToolCallStatus : std::uint8_t { running, done, failed };
std::string_view tool_call_status_word(ToolCallStatus status);

struct AgentActivity {
  bool is_command = false;
  std::optional<std::string> role, task, prompt, live, report, model;
  bool background = false;
  bool stopped = false;
  bool waiting = false;
  std::optional<std::uint64_t> steps;
  std::optional<std::uint64_t> ms;
};

struct RunErrors {
  std::uint64_t count = 0;
  std::optional<std::string> first;
};

// What an accepted tool envelope hands to the turn.
struct CoordinatorToolCall {
  std::string call_id;
  std::string tool;
  ToolCallStatus status = ToolCallStatus::running;
  std::optional<std::string> code, detail, reason, argument, file_kind, discard_unrecorded, output;
  std::optional<std::int64_t> exit_code;
  std::optional<std::string> diff;
  std::optional<RunErrors> run_errors;
  std::optional<std::string> parent_call_id;
  std::optional<AgentActivity> agent;
};

struct ToolPicture {
  std::string sha256;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// "QUILLORY_ACTION:" and the call as compact JSON with sorted keys.
std::string format_coordinator_action_message(const CoordinatorToolCall& call,
                                              const std::optional<ToolPicture>& picture = std::nullopt);

// "QUILLORY_ASK:" and {"questions":[...],"requestId":"..."} with sorted keys; a header or
// detail that is none is written as null.
std::string format_coordinator_ask_message(std::string_view request_id_text,
                                           const std::vector<CoordinatorAskQuestionEnvelope>& questions);

// The result of a completed turn as the interface receives it (keys sorted).
struct TurnResultPayload {
  std::string assistant_text;
  std::string thread_id;
  nlohmann::json stage_result;
  std::optional<std::string> change_reach;
  nlohmann::json next_steps;
  nlohmann::json play_when_done;
  nlohmann::json brief;
  std::optional<nlohmann::json> launch_step;
  std::optional<std::string> project_findings_added;
  std::optional<std::vector<std::string>> scripts_unloadable;
  std::optional<nlohmann::json> video_retry;
  DirectorProcessProof process_proof;
};
nlohmann::json write_turn_result_payload(const TurnResultPayload& payload);

struct ConnectorEntry {
  std::string id, name, url, credential;
  std::optional<std::string> repository;
};
nlohmann::ordered_json write_connector_entry(const ConnectorEntry& entry);

struct HeldPathEntry {
  std::string path;
  std::string held_by;
};
nlohmann::ordered_json write_held_path_entry(const HeldPathEntry& entry);

// All five keys, absent values as null.
nlohmann::ordered_json write_own_ai_usage_window(const CoordinatorOwnAiUsageWindow& window);

// "project_folder_missing:" before `error` when the game folder no longer answers the file
// system; unchanged when it does, or when the text is marked already.
std::string mark_project_folder_missing(std::string_view error, std::string_view project_folder);

}  // namespace quillory::turn_records
