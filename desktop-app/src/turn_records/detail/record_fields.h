#pragma once
// The field lists of the records that several readers of this module nest.

#include <tuple>

#include "common/record_reader.h"
#include "turn_records/coordinator_result.h"
#include "turn_records/live_state.h"

namespace quillory::common {

template <>
struct RecordFields<turn_records::CoordinatorSilenceEvidence> {
  using R = turn_records::CoordinatorSilenceEvidence;
  static constexpr std::string_view name = "CoordinatorSilenceEvidence";
  static constexpr FieldPresence kOpt = FieldPresence::optional;
  static constexpr auto fields = std::make_tuple(
      field("notificationCount", &R::notification_count, kOpt), field("silentForMs", &R::silent_for_ms, kOpt),
      field("lastNotificationMethod", &R::last_notification_method, kOpt),
      field("providerRequests", &R::provider_requests, kOpt), field("activeItemType", &R::active_item_type, kOpt),
      field("activeItemTool", &R::active_item_tool, kOpt), field("activeItemAgeMs", &R::active_item_age_ms, kOpt),
      field("lastItemType", &R::last_item_type, kOpt), field("lastItemTool", &R::last_item_tool, kOpt),
      field("askOpenForMs", &R::ask_open_for_ms, kOpt), field("suspendedMs", &R::suspended_ms, kOpt),
      field("promptReadTokens", &R::prompt_read_tokens, kOpt),
      field("promptTotalTokens", &R::prompt_total_tokens, kOpt));
};

template <>
struct RecordFields<turn_records::CoordinatorAsksEvidence> {
  using R = turn_records::CoordinatorAsksEvidence;
  static constexpr std::string_view name = "CoordinatorAsksEvidence";
  static constexpr auto fields = std::make_tuple(
      field("shown", &R::shown), field("permissions", &R::permissions), field("questions", &R::questions),
      field("permissionTools", &R::permission_tools), field("alwaysAllowed", &R::always_allowed, FieldPresence::defaulted),
      field("mostWaiting", &R::most_waiting), field("longestWaitMs", &R::longest_wait_ms, FieldPresence::optional),
      field("unansweredAtEnd", &R::unanswered_at_end, FieldPresence::optional));
};

template <>
struct RecordFields<turn_records::CoordinatorAgentsEvidence> {
  using R = turn_records::CoordinatorAgentsEvidence;
  static constexpr std::string_view name = "CoordinatorAgentsEvidence";
  static constexpr auto fields = std::make_tuple(field("started", &R::started), field("background", &R::background));
};

template <>
struct RecordFields<turn_records::DirectorProcessProof> {
  using R = turn_records::DirectorProcessProof;
  static constexpr std::string_view name = "DirectorProcessProof";
  static constexpr auto fields = std::make_tuple(field("reapedPids", &R::reaped_pids), field("ownedPids", &R::owned_pids));
};

}  // namespace quillory::common
