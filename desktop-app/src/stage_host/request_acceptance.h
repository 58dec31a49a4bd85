#pragma once
// What the turn pipe accepts of a read request frame: the fixed checks of its values, the
// keyed code under the turn's request key, and the replay window of the turn's authority. A
// request refused by any of them gets no answer and leaves the window as it was.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "common/digest.h"
#include "turn_records/stage_host_request.h"

namespace quillory::stage_host {

// The request format's schema identifier, also the domain label of the request's keyed code.
inline constexpr std::string_view kStageHostRequestSchema = "quillory.localStageCapabilityHostRequest.v1";
inline constexpr std::uint64_t kStageHostSequenceMax = 9'007'199'254'740'991;  // 2^53 - 1
inline constexpr std::size_t kStageHostRequestJsonMaxBytes = 2'097'152;
inline constexpr std::size_t kStageHostCallerJsonMaxBytes = 1'024;

// HMAC-SHA-256 under `key` over the label, then each of nonce, sequence in decimal, request id,
// tool name, request JSON and caller JSON after one zero byte.
[[nodiscard]] common::Sha256Digest stage_host_request_mac(std::span<const std::uint8_t> key,
                                                          const turn_records::StageHostRequest& request);

// The value checks and the keyed code (compared in constant time); the replay window aside.
[[nodiscard]] bool stage_host_request_values_accepted(const turn_records::StageHostRequest& request,
                                                      std::span<const std::uint8_t> key);

// Per client nonce, the highest accepted sequence and the accepted ones within 256 below it,
// for the 64 most recently first-seen nonces. Not locked: its owner's lock guards it.
class StageHostReplayWindow {
 public:
  static constexpr std::size_t kNonces = 64;
  static constexpr std::uint64_t kSpan = 256;

  // Records the sequence and answers true, or answers false for a replay or a sequence 256 or
  // more below the highest (the window is then unchanged).
  bool accept(std::string_view client_nonce, std::uint64_t sequence);

 private:
  struct Seen {
    std::uint64_t highest = 0;
    std::set<std::uint64_t> accepted;
  };
  std::map<std::string, Seen, std::less<>> nonces_;
  std::deque<std::string> first_seen_;
};

// All acceptance rules in order, the replay window last.
[[nodiscard]] bool accept_stage_host_request(const turn_records::StageHostRequest& request,
                                             std::span<const std::uint8_t> key, StageHostReplayWindow& window);

}  // namespace quillory::stage_host
