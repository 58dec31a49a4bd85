#include "turn_records/record_key_sets.h"

#include <string>

#include "project_stage/operation_rollback.h"
#include "turn_records/coordinator_result.h"
#include "turn_records/envelopes.h"
#include "turn_records/live_state.h"
#include "turn_records/operation_journal.h"
#include "turn_records/stage_host_request.h"

namespace quillory::turn_records {

namespace {

// Byte for byte and whole, as the field-list reader matches its keys.
std::optional<std::size_t> declared_key_index(std::span<const std::string_view> declared, std::string_view key) {
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (declared[i].size() == key.size() && declared[i] == key) return i;
  }
  return std::nullopt;
}

}  // namespace

TurnRecordKeys turn_record_keys(TurnRecord record) {
  switch (record) {
    case TurnRecord::coordinator_ask_envelope:
      return {"CoordinatorAskEnvelope", declared_record_keys<CoordinatorAskEnvelope>()};
    case TurnRecord::coordinator_fact_envelope:
      return {"CoordinatorFactEnvelope", declared_record_keys<CoordinatorFactEnvelope>()};
    case TurnRecord::coordinator_tool_envelope:
      return {"CoordinatorToolEnvelope", declared_record_keys<CoordinatorToolEnvelope>()};
    case TurnRecord::coordinator_delta_envelope:
      return {"CoordinatorDeltaEnvelope", declared_record_keys<CoordinatorDeltaEnvelope>()};
    case TurnRecord::coordinator_stall_envelope:
      return {"CoordinatorStallEnvelope", declared_record_keys<CoordinatorStallEnvelope>()};
    case TurnRecord::coordinator_limits_envelope:
      return {"CoordinatorLimitsEnvelope", declared_record_keys<CoordinatorLimitsEnvelope>()};
    case TurnRecord::coordinator_result_envelope:
      return {"CoordinatorResultEnvelope", declared_record_keys<CoordinatorResultEnvelope>()};
    case TurnRecord::coordinator_thread_envelope:
      return {"CoordinatorThreadEnvelope", declared_record_keys<CoordinatorThreadEnvelope>()};
    case TurnRecord::coordinator_progress_envelope:
      return {"CoordinatorProgressEnvelope", declared_record_keys<CoordinatorProgressEnvelope>()};
    case TurnRecord::coordinator_ask_question_envelope:
      return {"CoordinatorAskQuestionEnvelope", declared_record_keys<CoordinatorAskQuestionEnvelope>()};
    case TurnRecord::coordinator_agent_envelope:
      return {"CoordinatorAgentEnvelope", declared_record_keys<CoordinatorAgentEnvelope>()};
    case TurnRecord::coordinator_own_ai_usage_window:
      return {"CoordinatorOwnAiUsageWindow", declared_record_keys<CoordinatorOwnAiUsageWindow>()};
    case TurnRecord::coordinator_silence_evidence:
      return {"CoordinatorSilenceEvidence", declared_record_keys<CoordinatorSilenceEvidence>()};
    case TurnRecord::coordinator_asks_evidence:
      return {"CoordinatorAsksEvidence", declared_record_keys<CoordinatorAsksEvidence>()};
    case TurnRecord::coordinator_turn_live_state:
      return {"CoordinatorTurnLiveState", declared_record_keys<CoordinatorTurnLiveState>()};
    case TurnRecord::coordinator_result:
      return {"CoordinatorResult", declared_record_keys<CoordinatorResult>()};
    case TurnRecord::coordinator_failure_envelope:
      return {"CoordinatorFailureEnvelope", declared_record_keys<CoordinatorFailureEnvelope>()};
    case TurnRecord::stage_host_request:
      return {"StageHostRequest", declared_record_keys<StageHostRequest>()};
    case TurnRecord::operation_process_body:
      return {"OperationProcessBody", declared_record_keys<OperationProcessBody>()};
    case TurnRecord::operation_rollback_body:
      return {"OperationRollbackBody", declared_record_keys<project_stage::OperationRollbackBody>()};
    case TurnRecord::butler_lock:
      return {"ButlerLock", kButlerLockKeys};
    case TurnRecord::play_pack_manifest:
      return {"PlayPackManifest", kPlayPackManifestKeys};
  }
  return {};
}

std::expected<std::size_t, common::ReadError> recognise_turn_record_key(TurnRecord record, std::string_view key) {
  const TurnRecordKeys set = turn_record_keys(record);
  if (std::optional<std::size_t> index = declared_key_index(set.keys, key)) return *index;
  common::ReadError refusal;
  refusal.fault = common::ReadFault::unknown_key;
  refusal.key = std::string(key);
  refusal.words = common::unknown_key_message(key, set.keys);
  refusal.message = refusal.words;
  return std::unexpected(std::move(refusal));
}

}  // namespace quillory::turn_records
