#pragma once
// Recovering a generated asset from a publication's "generated-asset.recovery.json": the
// signed wrapper is checked (schema, body size, body digest, keyed code) before its body is
// read, and the body's generated file is checked against the publication manifest it carries.
// Every refusal is "asset_library_generated_recovery_invalid".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/record_reader.h"
#include "common/result.h"
#include "path_policy/identity.h"
#include "path_policy/identity_field.h"
#include "path_policy/project_root.h"
#include "turn_records/asset_records.h"

namespace quillory::asset_transaction_records {

inline constexpr std::string_view kGeneratedRecoverySchema = "quillory.local-generated-asset-recovery.v1";
inline constexpr std::string_view kGeneratedRecoveryFileName = "generated-asset.recovery.json";
inline constexpr std::string_view kGeneratedRecoveryInvalid = "asset_library_generated_recovery_invalid";
inline constexpr std::uint64_t kRecoveryBodyMaxBytes = 89'740'632;
// The whole file is read at once; anything larger than this cannot hold an acceptable body.
inline constexpr std::uint64_t kRecoveryFileMaxBytes = 2 * kRecoveryBodyMaxBytes + 65'536;
inline constexpr std::uint64_t kGeneratedOutputMaxBytes = 67'108'864;
inline constexpr std::size_t kGeneratedOutputBase64MaxChars = 89'478'488;
inline constexpr std::size_t kManifestBase64MaxChars = 1'398'104;
inline constexpr std::size_t kManifestMaxBytes = 1'048'576;

// Nine required keys, unknown keys refused.
struct GeneratedRecoveryBody {
  std::string schema_version;
  std::string publication_id;
  std::string manifest_sha256;
  std::string manifest_bytes_base64;
  turn_records::GeneratedRecoveryOutput output;
  path_policy::FilesystemIdentity project_filesystem_identity;
  std::string current_message_sha256;
  std::string account_binding_id;
  std::string local_client_id;
};

[[nodiscard]] common::ReadResult<GeneratedRecoveryBody> read_generated_recovery_body(std::string_view text);

// The turn's facts a recovered body must repeat.
struct RecoveryExpectation {
  std::string publication_id;
  path_policy::FilesystemIdentity project_filesystem_identity;
  std::string current_message_sha256;
  std::string account_binding_id;
  std::string local_client_id;
};

// The step at which a recovery file was refused, in check order.
enum class RecoveryStep : std::uint8_t {
  file_size,
  envelope_unreadable,
  schema,
  body_size,
  body_digest,
  mac_form,
  mac,
  body_unreadable,
  turn_facts,
  manifest,
  output_against_manifest,
  output_size,
  output_bytes,
};

struct RecoveredOutput {
  std::string staged_relative_path;
  std::string sha256;
  std::vector<std::uint8_t> bytes;
};

// The checks of the file's text in order; the refusal names the first failing step.
[[nodiscard]] std::expected<RecoveredOutput, RecoveryStep> check_generated_recovery(
    std::string_view text, std::span<const std::uint8_t> key, const RecoveryExpectation& expected);

// Opens "publications/<id>/generated-asset.recovery.json" beneath the held turn folder, refuses
// a file above the bound from its size before reading it, reads it whole and checks it.
// Checking the file by its kind and adding it to the asset library are not built here: the
// caller gets the checked bytes.
[[nodiscard]] common::Result<RecoveredOutput> recover_generated_asset(const path_policy::ProjectRoot& turn_folder,
                                                                      std::span<const std::uint8_t> key,
                                                                      const RecoveryExpectation& expected);

// The same check, telling the step (for callers that report it).
[[nodiscard]] std::expected<RecoveredOutput, RecoveryStep> recover_generated_asset_step(
    const path_policy::ProjectRoot& turn_folder, std::span<const std::uint8_t> key,
    const RecoveryExpectation& expected);

}  // namespace quillory::asset_transaction_records

namespace quillory::common {

template <>
struct RecordFields<asset_transaction_records::GeneratedRecoveryBody> {
  using R = asset_transaction_records::GeneratedRecoveryBody;
  static constexpr std::string_view name = "GeneratedRecoveryBody";
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &R::schema_version), field("publicationId", &R::publication_id),
      field("manifestSha256", &R::manifest_sha256), field("manifestBytesBase64", &R::manifest_bytes_base64),
      field("output", &R::output), field("projectFilesystemIdentity", &R::project_filesystem_identity),
      field("currentMessageSha256", &R::current_message_sha256), field("accountBindingId", &R::account_binding_id),
      field("localClientId", &R::local_client_id));
};

}  // namespace quillory::common
