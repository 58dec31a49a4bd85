#pragma once
// The key matchers of two records the director turn reads from the coordinator's side: the
// signed wrapper of a generated asset's recovery file and the renewed asset boundary. Each
// matcher answers which declared key a text names (exact bytes, case included) or the
// unknown-field message naming the text and listing the declared keys in order.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillory::assets {

inline constexpr std::array<std::string_view, 4> kGeneratedRecoveryEnvelopeKeys{"schemaVersion", "bodyJson",
                                                                                 "bodySha256", "hmacSha256"};
enum class GeneratedRecoveryEnvelopeKey : std::uint8_t { schema_version, body_json, body_sha256, hmac_sha256 };

inline constexpr std::array<std::string_view, 6> kRenewedBoundaryKeys{
    "schemaVersion", "turnNonce", "boundaryToken", "boundaryExpiresAt", "deadlineIssuedAtUnixMs", "deadlineRemainingMs"};
enum class RenewedBoundaryKey : std::uint8_t {
  schema_version,
  turn_nonce,
  boundary_token,
  boundary_expires_at,
  deadline_issued_at_unix_ms,
  deadline_remaining_ms,
};

[[nodiscard]] std::expected<GeneratedRecoveryEnvelopeKey, std::string> match_generated_recovery_envelope_key(
    std::string_view key);
[[nodiscard]] std::expected<RenewedBoundaryKey, std::string> match_renewed_boundary_key(std::string_view key);

}  // namespace quillory::assets
