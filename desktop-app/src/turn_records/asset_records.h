#pragma once
// Records of a turn's asset work written on the coordinator's side and read here: the signed
// wrapper of a publication's "generated-asset.recovery.json", the generated file inside its
// body, the asset action of an answer line, and the renewed asset boundary document. Every
// reader refuses unknown and repeated keys and null, and takes only white space after the
// object. They keep nothing and check nothing beyond the value types: the checks of the
// values belong to their consumers.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "assets/record_keys.h"
#include "common/record_reader.h"

namespace quillory::turn_records {

struct GeneratedRecoveryEnvelope {
  std::string schema_version;
  std::string body_json;
  std::string body_sha256;
  std::string hmac_sha256;
};

inline constexpr std::array<std::string_view, 4> kGeneratedRecoveryOutputKeys{"stagedRelativePath", "bytes",
                                                                               "sha256", "bytesBase64"};
enum class GeneratedRecoveryOutputKey : std::uint8_t { staged_relative_path, bytes, sha256, bytes_base64 };

struct GeneratedRecoveryOutput {
  std::string staged_relative_path;
  std::uint64_t bytes = 0;
  std::string sha256;
  std::string bytes_base64;
};

struct AssetActionEnvelope {
  std::string type;
  std::string publication_id;
  friend bool operator==(const AssetActionEnvelope&, const AssetActionEnvelope&) = default;
};

struct RenewedBoundaryDocument {
  std::string schema_version;
  std::string turn_nonce;
  std::string boundary_token;
  std::string boundary_expires_at;
  std::uint64_t deadline_issued_at_unix_ms = 0;
  std::uint64_t deadline_remaining_ms = 0;
};

// The generated-output key matcher: which of the four keys `key` names, or the unknown-field
// message listing them in order.
[[nodiscard]] std::expected<GeneratedRecoveryOutputKey, std::string> match_generated_recovery_output_key(
    std::string_view key);

[[nodiscard]] common::ReadResult<GeneratedRecoveryEnvelope> read_generated_recovery_envelope(std::string_view text);
// Reads the `output` value at the reader's position (inside the body's reading).
[[nodiscard]] bool read_generated_recovery_output(common::JsonPull& in, GeneratedRecoveryOutput& out);
[[nodiscard]] common::ReadResult<AssetActionEnvelope> read_asset_action_envelope(std::string_view text);
[[nodiscard]] common::ReadResult<RenewedBoundaryDocument> read_renewed_boundary_document(std::string_view text);

}  // namespace quillory::turn_records

namespace quillory::common {

template <>
struct RecordFields<turn_records::GeneratedRecoveryEnvelope> {
  using R = turn_records::GeneratedRecoveryEnvelope;
  static constexpr std::string_view name = "GeneratedRecoveryEnvelope";
  static constexpr auto& k = assets::kGeneratedRecoveryEnvelopeKeys;
  static constexpr auto fields = std::make_tuple(field(k[0], &R::schema_version), field(k[1], &R::body_json),
                                                 field(k[2], &R::body_sha256), field(k[3], &R::hmac_sha256));
};

template <>
struct RecordFields<turn_records::GeneratedRecoveryOutput> {
  using R = turn_records::GeneratedRecoveryOutput;
  static constexpr std::string_view name = "GeneratedRecoveryOutput";
  static constexpr auto& k = turn_records::kGeneratedRecoveryOutputKeys;
  static constexpr auto fields = std::make_tuple(field(k[0], &R::staged_relative_path), field(k[1], &R::bytes),
                                                 field(k[2], &R::sha256), field(k[3], &R::bytes_base64));
};

template <>
struct RecordFields<turn_records::AssetActionEnvelope> {
  using R = turn_records::AssetActionEnvelope;
  static constexpr std::string_view name = "AssetActionEnvelope";
  static constexpr auto fields =
      std::make_tuple(field("type", &R::type), field("publicationId", &R::publication_id));
};

template <>
struct RecordFields<turn_records::RenewedBoundaryDocument> {
  using R = turn_records::RenewedBoundaryDocument;
  static constexpr std::string_view name = "RenewedBoundaryDocument";
  static constexpr auto& k = assets::kRenewedBoundaryKeys;
  static constexpr auto fields = std::make_tuple(
      field(k[0], &R::schema_version), field(k[1], &R::turn_nonce), field(k[2], &R::boundary_token),
      field(k[3], &R::boundary_expires_at), field(k[4], &R::deadline_issued_at_unix_ms),
      field(k[5], &R::deadline_remaining_ms));
};

}  // namespace quillory::common
