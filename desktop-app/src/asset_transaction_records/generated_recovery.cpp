#include "asset_transaction_records/generated_recovery.h"

#include <string>

#include "asset_transactions/turn_boundary.h"
#include "common/base64.h"
#include "common/digest.h"
#include "common/hex.h"
#include "path_policy/read_beneath.h"
#include "path_policy/rooted_read.h"

namespace quillory::asset_transaction_records {
namespace {

// What the recovery needs of the publication manifest: its id and the staged files' facts.
// The manifest's other keys are the publication contract's to check.
struct ManifestFile {
  std::string staged_relative_path;
  std::string sha256;
  std::uint64_t bytes = 0;
};
struct Manifest {
  std::string publication_id;
  std::vector<ManifestFile> files;
};

}  // namespace
}  // namespace quillory::asset_transaction_records

namespace quillory::common {
template <>
struct RecordFields<asset_transaction_records::ManifestFile> {
  using R = asset_transaction_records::ManifestFile;
  static constexpr std::string_view name = "PublicationFile";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("stagedRelativePath", &R::staged_relative_path),
                                                 field("sha256", &R::sha256), field("bytes", &R::bytes));
};
template <>
struct RecordFields<asset_transaction_records::Manifest> {
  using R = asset_transaction_records::Manifest;
  static constexpr std::string_view name = "Publication";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("publicationId", &R::publication_id), field("files", &R::files));
};
}  // namespace quillory::common

namespace quillory::asset_transaction_records {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::expected<RecoveredOutput, RecoveryStep> refuse(RecoveryStep step) { return std::unexpected(step); }

}  // namespace

common::ReadResult<GeneratedRecoveryBody> read_generated_recovery_body(std::string_view text) {
  return common::read_record_text<GeneratedRecoveryBody>(text);
}

std::expected<RecoveredOutput, RecoveryStep> check_generated_recovery(std::string_view text,
                                                                      std::span<const std::uint8_t> key,
                                                                      const RecoveryExpectation& expected) {
  auto envelope = turn_records::read_generated_recovery_envelope(text);
  if (!envelope) return refuse(RecoveryStep::envelope_unreadable);
  if (envelope->schema_version != kGeneratedRecoverySchema) return refuse(RecoveryStep::schema);
  if (envelope->body_json.size() > kRecoveryBodyMaxBytes) return refuse(RecoveryStep::body_size);
  if (common::sha256_hex(envelope->body_json) != envelope->body_sha256) return refuse(RecoveryStep::body_digest);
  auto given = common::decode_hex_32(envelope->hmac_sha256);
  if (!given) return refuse(RecoveryStep::mac_form);
  std::string message(asset_transactions::kGeneratedRecoveryMacLabel);
  message.push_back('\0');
  message.append(envelope->body_json);
  const auto mac = common::hmac_sha256(key, bytes_of(message));
  message = std::string();
  if (!common::constant_time_equal(std::span<const std::uint8_t>(*given), std::span<const std::uint8_t>(mac))) {
    return refuse(RecoveryStep::mac);
  }

  auto body = read_generated_recovery_body(envelope->body_json);
  if (!body) return refuse(RecoveryStep::body_unreadable);
  if (body->schema_version != kGeneratedRecoverySchema || body->publication_id != expected.publication_id ||
      !path_policy::filesystem_identity_eq(body->project_filesystem_identity, expected.project_filesystem_identity) ||
      body->current_message_sha256 != expected.current_message_sha256 ||
      body->account_binding_id != expected.account_binding_id || body->local_client_id != expected.local_client_id) {
    return refuse(RecoveryStep::turn_facts);
  }

  if (body->manifest_bytes_base64.size() > kManifestBase64MaxChars) return refuse(RecoveryStep::manifest);
  auto manifest_bytes = common::base64_decode(body->manifest_bytes_base64);
  if (!manifest_bytes || manifest_bytes->size() > kManifestMaxBytes ||
      common::sha256_hex(*manifest_bytes) != body->manifest_sha256) {
    return refuse(RecoveryStep::manifest);
  }
  auto manifest = common::read_record_text<Manifest>(
      std::string_view(reinterpret_cast<const char*>(manifest_bytes->data()), manifest_bytes->size()));
  if (!manifest || manifest->publication_id != body->publication_id) return refuse(RecoveryStep::manifest);

  const auto& output = body->output;
  bool recorded = false;
  for (const ManifestFile& file : manifest->files) {
    if (file.staged_relative_path == output.staged_relative_path) {
      recorded = file.bytes == output.bytes && file.sha256 == output.sha256;
      break;
    }
  }
  if (!recorded) return refuse(RecoveryStep::output_against_manifest);
  if (output.bytes < 1 || output.bytes > kGeneratedOutputMaxBytes) return refuse(RecoveryStep::output_size);
  if (output.bytes_base64.size() > kGeneratedOutputBase64MaxChars) return refuse(RecoveryStep::output_bytes);
  auto decoded = common::base64_decode(output.bytes_base64);
  if (!decoded || decoded->size() != output.bytes || common::sha256_hex(*decoded) != output.sha256) {
    return refuse(RecoveryStep::output_bytes);
  }
  return RecoveredOutput{output.staged_relative_path, output.sha256, std::move(*decoded)};
}

std::expected<RecoveredOutput, RecoveryStep> recover_generated_asset_step(const path_policy::ProjectRoot& turn_folder,
                                                                          std::span<const std::uint8_t> key,
                                                                          const RecoveryExpectation& expected) {
  // The id becomes a path component: only the one form is ever joined.
  if (!asset_transactions::check_publication_id(expected.publication_id)) return refuse(RecoveryStep::envelope_unreadable);
  const std::string relative =
      "publications/" + expected.publication_id + "/" + std::string(kGeneratedRecoveryFileName);
  auto opened = path_policy::project_rooted_optional_stream_read_open(turn_folder, relative);
  if (!opened || !*opened) return refuse(RecoveryStep::envelope_unreadable);
  if ((*opened)->size > kRecoveryFileMaxBytes) return refuse(RecoveryStep::file_size);
  auto bytes = path_policy::read_to_end_within_limit((*opened)->handle.get(), kRecoveryFileMaxBytes,
                                                     kGeneratedRecoveryInvalid, kGeneratedRecoveryInvalid);
  if (!bytes) return refuse(RecoveryStep::envelope_unreadable);
  return check_generated_recovery(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), key,
                                  expected);
}

common::Result<RecoveredOutput> recover_generated_asset(const path_policy::ProjectRoot& turn_folder,
                                                        std::span<const std::uint8_t> key,
                                                        const RecoveryExpectation& expected) {
  auto recovered = recover_generated_asset_step(turn_folder, key, expected);
  if (!recovered) return common::fail(std::string(kGeneratedRecoveryInvalid));
  return std::move(*recovered);
}

}  // namespace quillory::asset_transaction_records
