#pragma once
// The closed key sets of the records read beside a turn: the coordinator's envelopes and the
// records nested in them, its live state, result and failure line, and the tool call, process
// journal, upload-tool lock and play-pack manifest records. A key is recognised byte for byte
// and whole; any other key refuses the whole record. The sets are the ones the readers of this
// module use, so the readers and these recognisers cannot drift apart.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "common/record_reader.h"

namespace quillory::turn_records {

enum class TurnRecord : std::uint8_t {
  coordinator_ask_envelope,
  coordinator_fact_envelope,
  coordinator_tool_envelope,
  coordinator_delta_envelope,
  coordinator_stall_envelope,
  coordinator_limits_envelope,
  coordinator_result_envelope,
  coordinator_thread_envelope,
  coordinator_progress_envelope,
  coordinator_ask_question_envelope,
  coordinator_agent_envelope,
  coordinator_own_ai_usage_window,
  coordinator_silence_evidence,
  coordinator_asks_evidence,
  coordinator_turn_live_state,
  coordinator_result,
  coordinator_failure_envelope,
  stage_host_request,
  operation_process_body,
  operation_rollback_body,
  butler_lock,
  play_pack_manifest,
};
inline constexpr std::size_t kTurnRecordCount = 22;

// The upload tool's compiled-in lock and a play pack's manifest: their owners read them with
// these keys.
inline constexpr std::array<std::string_view, 4> kButlerLockKeys{"schemaVersion", "version", "windowsSigner",
                                                                 "archives"};
inline constexpr std::array<std::string_view, 5> kPlayPackManifestKeys{"schemaVersion", "title", "createdAt",
                                                                       "mainScene", "entry"};

struct TurnRecordKeys {
  std::string_view name;                   // the record's name, as refusals give it
  std::span<const std::string_view> keys;  // in declared order
};
[[nodiscard]] TurnRecordKeys turn_record_keys(TurnRecord record);

// The key's index in the record's declared order, or the reader's unknown-field refusal naming
// the key and listing the record's keys in declared order.
[[nodiscard]] std::expected<std::size_t, common::ReadError> recognise_turn_record_key(TurnRecord record,
                                                                                      std::string_view key);

// The declared keys of a record read by a field list of this module; instantiated beside the
// record's reader.
template <class R>
std::span<const std::string_view> declared_record_keys();

}  // namespace quillory::turn_records
