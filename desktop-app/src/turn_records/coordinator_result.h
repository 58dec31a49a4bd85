#pragma once
// The coordinator's final answer to a turn (the `result` object of its result envelope, kept
// as compact text until the output has been read to the end), the proof of its child
// processes it carries, and the record-level steps of settling a turn from it. Storing what
// the steps give is the turn body's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/record_reader.h"

namespace quillory::turn_records {

using common::ReadResult;

struct DirectorProcessProof {
  std::vector<std::uint32_t> reaped_pids;
  std::vector<std::uint32_t> owned_pids;
};
ReadResult<DirectorProcessProof> read_director_process_proof(std::string_view text);
// {"reapedPids":[...],"ownedPids":[...]}
nlohmann::ordered_json write_director_process_proof(const DirectorProcessProof& proof);

struct ContextUsage {
  std::uint64_t used_tokens = 0;
  std::optional<std::uint64_t> window_tokens;
};

// 22 keys; a key of any JSON value keeps it unchecked, null reading as none.
struct CoordinatorResult {
  bool ok = false;
  std::string thread_id;
  std::string assistant_text;
  std::vector<std::string> assistant_messages;
  std::optional<std::string> session_title;
  std::optional<std::string> change_reach;
  std::optional<nlohmann::json> codex_errors;
  std::optional<nlohmann::json> codex_attempts;
  std::optional<nlohmann::json> app_server_start;
  std::optional<nlohmann::json> next_steps;
  std::optional<nlohmann::json> note;
  std::optional<nlohmann::json> tip;
  std::optional<nlohmann::json> launch_step;
  std::optional<nlohmann::json> play_when_done;
  std::optional<nlohmann::json> brief;
  std::optional<bool> asset_action_rewritten;
  std::optional<bool> asset_action_dropped;
  std::optional<bool> asset_mode_observed;
  std::optional<std::string> asset_mode;
  std::optional<std::uint64_t> text_stream_reconnects;
  std::optional<ContextUsage> context_usage;
  DirectorProcessProof process_proof;
};
ReadResult<CoordinatorResult> read_coordinator_result(std::string_view text);

// ---- record-level settling steps ----

// "local_director_response_incomplete" when `ok` is false or `threadId` is blank.
std::optional<std::string> coordinator_result_incomplete(const CoordinatorResult& result);
// "director_turn_process_proof:survivors=N:reaped=true|false", or none for a clean proof
// (something reaped and nothing still owned).
std::optional<std::string> process_proof_line(const DirectorProcessProof& proof);
// `assetMode` when it is 1 to 32 of a-z, 0-9 and "_".
std::optional<std::string> kept_asset_mode(const CoordinatorResult& result);
// The chat messages of the reply: the cleaned `assistantMessages` when there were at least two
// and, joined with a line feed, they equal `reply` exactly; else the reply alone.
std::vector<std::string> split_reply_messages(const std::vector<std::string>& assistant_messages,
                                              std::string_view reply);

}  // namespace quillory::turn_records
