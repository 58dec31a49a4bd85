#pragma once
// Test minter of asset boundary tokens in the turn authority's layout: URL-safe base64 (no
// padding) of the JSON claims, a dot, and a signature part that is never examined.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/base64.h"

namespace quillory::asset_transactions::testing {

inline std::string mint_boundary_token(const std::string& jti, const std::string& turn_nonce, std::int64_t exp_ms) {
  const nlohmann::json claims = {{"jti", jti}, {"turnNonce", turn_nonce}, {"expMs", exp_ms}};
  return common::base64url_encode_no_pad(claims.dump()) + ".c2lnbmF0dXJl";
}

}  // namespace quillory::asset_transactions::testing
