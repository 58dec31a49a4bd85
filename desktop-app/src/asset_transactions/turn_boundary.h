#pragma once
// A turn's asset authority as far as the director's records need it: the publication id form,
// the asset boundary token's claims, the renewed boundary the coordinator may leave in the
// turn folder, and the domain label of a publication's generated recovery file. Tokens and
// keys are secrets: nothing here logs them.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::asset_transactions {

// The domain label of the keyed code over a generated recovery file's body; writer and reader
// share it.
inline constexpr std::string_view kGeneratedRecoveryMacLabel = "quillory.local-generated-asset-recovery.mac.v1";

inline constexpr std::string_view kRenewedBoundaryFileName = ".boundary-renewed.json";
inline constexpr std::string_view kRenewedBoundarySchema = "quillory.local-asset-renewed-boundary.v1";
inline constexpr std::uint64_t kRenewedBoundaryMaxBytes = 32'768;

// Success for "assetpub_" and a version-4 UUID in lower-case hyphenated form; else
// "local_asset_publication_id_invalid".
[[nodiscard]] common::Result<void> check_publication_id(std::string_view publication_id);

// The publication's files. Only the id check is built: past it the answer is
// "local_asset_publication_outputs_not_built".
[[nodiscard]] common::Result<void> read_publication_outputs(std::string_view publication_id);

// The claims of a boundary token this program uses: two non-empty dot-separated parts, the
// first URL-safe base64 (no padding) of a JSON object whose `jti` is "ldassetcap_" and a
// canonical version-4 UUID. The second part (the service's signature) is not examined.
struct BoundaryTokenClaims {
  std::string jti;
  std::optional<std::string> turn_nonce;  // when the payload's `turnNonce` is a string
  std::optional<std::int64_t> exp_ms;     // when the payload's `expMs` is an integer in range
};
[[nodiscard]] std::optional<BoundaryTokenClaims> read_boundary_token_claims(std::string_view token);

// What the turn's authority holds of its first boundary.
struct TurnBoundaryAuthority {
  std::string turn_nonce;
  std::string first_token;
  std::string first_expires_at;  // RFC 3339
};

struct RenewedBoundary {
  std::string token;
  std::string expires_at;
};

// The checks of a renewed boundary document's text, in order; a refusal is its reason word
// ("document_invalid", "schema_unknown", "first_token_invalid", "token_invalid",
// "another_turn", "another_capability", "expiry_invalid", "expiry_not_the_tokens",
// "not_later_than_the_first"). The buffer is overwritten with zeros before returning.
[[nodiscard]] std::expected<RenewedBoundary, std::string_view> check_renewed_boundary(
    std::vector<std::uint8_t>& buffer, const TurnBoundaryAuthority& authority);

// Reads ".boundary-renewed.json" beneath the held turn folder: none when it is missing; none
// with "local_asset_renewed_boundary_unreadable:<error>" on standard error when it cannot be
// read or holds more than 32768 bytes; none with "local_asset_renewed_boundary_refused:<reason>"
// when refused. The first boundary then stays in force.
[[nodiscard]] std::optional<RenewedBoundary> read_renewed_asset_boundary(const path_policy::ProjectRoot& turn_folder,
                                                                         const TurnBoundaryAuthority& authority);

}  // namespace quillory::asset_transactions
