#include "assets/record_keys.h"

#include <span>

#include "common/record_reader.h"

namespace quillory::assets {
namespace {

template <class Key, std::size_t N>
std::expected<Key, std::string> match(std::string_view key, const std::array<std::string_view, N>& declared) {
  for (std::size_t i = 0; i < N; ++i) {
    if (declared[i] == key) return static_cast<Key>(i);
  }
  return std::unexpected(common::unknown_key_message(key, std::span<const std::string_view>(declared)));
}

}  // namespace

std::expected<GeneratedRecoveryEnvelopeKey, std::string> match_generated_recovery_envelope_key(std::string_view key) {
  return match<GeneratedRecoveryEnvelopeKey>(key, kGeneratedRecoveryEnvelopeKeys);
}

std::expected<RenewedBoundaryKey, std::string> match_renewed_boundary_key(std::string_view key) {
  return match<RenewedBoundaryKey>(key, kRenewedBoundaryKeys);
}

}  // namespace quillory::assets
