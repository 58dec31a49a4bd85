#include "turn_records/asset_records.h"

#include <span>

namespace quillory::turn_records {

std::expected<GeneratedRecoveryOutputKey, std::string> match_generated_recovery_output_key(std::string_view key) {
  for (std::size_t i = 0; i < kGeneratedRecoveryOutputKeys.size(); ++i) {
    if (kGeneratedRecoveryOutputKeys[i] == key) return static_cast<GeneratedRecoveryOutputKey>(i);
  }
  return std::unexpected(
      common::unknown_key_message(key, std::span<const std::string_view>(kGeneratedRecoveryOutputKeys)));
}

common::ReadResult<GeneratedRecoveryEnvelope> read_generated_recovery_envelope(std::string_view text) {
  return common::read_record_text<GeneratedRecoveryEnvelope>(text);
}

bool read_generated_recovery_output(common::JsonPull& in, GeneratedRecoveryOutput& out) {
  return common::ValueReader<GeneratedRecoveryOutput>::read(in, out);
}

common::ReadResult<AssetActionEnvelope> read_asset_action_envelope(std::string_view text) {
  return common::read_record_text<AssetActionEnvelope>(text);
}

common::ReadResult<RenewedBoundaryDocument> read_renewed_boundary_document(std::string_view text) {
  return common::read_record_text<RenewedBoundaryDocument>(text);
}

}  // namespace quillory::turn_records
