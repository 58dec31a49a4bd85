#include "stage_host/request_acceptance.h"

#include <optional>

#include "common/hex.h"
#include "common/uuid.h"
#include "stage_host/keyed_digest.h"

namespace quillory::stage_host {
namespace {

bool is_client_nonce(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

common::Sha256Digest stage_host_request_mac(std::span<const std::uint8_t> key,
                                            const turn_records::StageHostRequest& request) {
  const std::string sequence = std::to_string(request.sequence);
  return keyed_digest(key, kStageHostRequestSchema,
                      {request.client_nonce, sequence, request.request_id, request.tool_name, request.request_json,
                       request.caller_json});
}

bool stage_host_request_values_accepted(const turn_records::StageHostRequest& request,
                                        std::span<const std::uint8_t> key) {
  if (request.schema_version != kStageHostRequestSchema) return false;
  if (request.sequence < 1 || request.sequence > kStageHostSequenceMax) return false;
  if (!common::is_lower_hyphenated_uuid_v4(request.request_id)) return false;
  if (request.request_json.size() > kStageHostRequestJsonMaxBytes) return false;
  if (request.caller_json.size() > kStageHostCallerJsonMaxBytes) return false;
  if (!is_client_nonce(request.client_nonce)) return false;
  auto given = common::decode_hex_32(request.authority_mac);
  if (!given) return false;
  const auto expected = stage_host_request_mac(key, request);
  return common::constant_time_equal(std::span<const std::uint8_t>(*given), std::span<const std::uint8_t>(expected));
}

bool StageHostReplayWindow::accept(std::string_view client_nonce, std::uint64_t sequence) {
  auto found = nonces_.find(client_nonce);
  if (found != nonces_.end()) {
    Seen& seen = found->second;
    if (seen.accepted.contains(sequence)) return false;
    if (seen.highest >= sequence && seen.highest - sequence >= kSpan) return false;
    seen.accepted.insert(sequence);
    if (sequence > seen.highest) {
      seen.highest = sequence;
      if (sequence >= kSpan) seen.accepted.erase(seen.accepted.begin(), seen.accepted.upper_bound(sequence - kSpan));
    }
    return true;
  }
  if (first_seen_.size() == kNonces) {
    nonces_.erase(first_seen_.front());
    first_seen_.pop_front();
  }
  first_seen_.emplace_back(client_nonce);
  nonces_.emplace(std::string(client_nonce), Seen{sequence, {sequence}});
  return true;
}

bool accept_stage_host_request(const turn_records::StageHostRequest& request, std::span<const std::uint8_t> key,
                               StageHostReplayWindow& window) {
  return stage_host_request_values_accepted(request, key) && window.accept(request.client_nonce, request.sequence);
}

}  // namespace quillory::stage_host
