#pragma once
// One tool call on a turn's pipe: the request frame a coordinator agent sends and the small
// caller record carried inside it as text. The readers take the complete text and keep nothing;
// the acceptance rules applied after reading are the stage host's.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/record_reader.h"

namespace quillory::turn_records {

inline constexpr std::array<std::string_view, 8> kStageHostRequestKeys{
    "schemaVersion", "clientNonce", "sequence", "requestId", "toolName", "requestJson", "callerJson", "authorityMac"};

// Every key but `callerJson` required (absent reads as ""); no null; unknown keys refused.
struct StageHostRequest {
  std::string schema_version;
  std::string client_nonce;
  std::uint64_t sequence = 0;
  std::string request_id;
  std::string tool_name;
  std::string request_json;
  std::string caller_json;
  std::string authority_mac;
};

// Absent or null keys are none; unknown keys are skipped whatever they hold.
struct StageHostCaller {
  std::optional<std::string> tool_call_id;
  std::optional<std::string> thread_id;
  std::optional<std::string> parent_thread_id;
};

[[nodiscard]] common::ReadResult<StageHostRequest> read_stage_host_request(std::string_view text);
// The empty text is a refusal (end of input).
[[nodiscard]] common::ReadResult<StageHostCaller> read_stage_host_caller(std::string_view text);

}  // namespace quillory::turn_records

namespace quillory::common {

template <>
struct RecordFields<turn_records::StageHostRequest> {
  using R = turn_records::StageHostRequest;
  static constexpr std::string_view name = "StageHostRequest";
  static constexpr auto& k = turn_records::kStageHostRequestKeys;
  static constexpr auto fields = std::make_tuple(
      field(k[0], &R::schema_version), field(k[1], &R::client_nonce), field(k[2], &R::sequence),
      field(k[3], &R::request_id), field(k[4], &R::tool_name), field(k[5], &R::request_json),
      field(k[6], &R::caller_json, FieldPresence::defaulted), field(k[7], &R::authority_mac));
};

template <>
struct RecordFields<turn_records::StageHostCaller> {
  using R = turn_records::StageHostCaller;
  static constexpr std::string_view name = "StageHostCaller";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("toolCallId", &R::tool_call_id, FieldPresence::optional),
                                                 field("threadId", &R::thread_id, FieldPresence::optional),
                                                 field("parentThreadId", &R::parent_thread_id, FieldPresence::optional));
};

}  // namespace quillory::common
