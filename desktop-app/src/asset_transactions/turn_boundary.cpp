#include "asset_transactions/turn_boundary.h"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "common/json.h"
#include "common/text.h"
#include "common/time_text.h"
#include "common/uuid.h"
#include "path_policy/rooted_read.h"
#include "runtime/secret_bytes.h"
#include "turn_records/asset_records.h"

namespace quillory::asset_transactions {
namespace {

constexpr std::string_view kPublicationPrefix = "assetpub_";
constexpr std::string_view kCapabilityPrefix = "ldassetcap_";
constexpr std::size_t kJtiMaxBytes = 512;

bool jti_well_formed(std::string_view jti) {
  if (jti.size() > kJtiMaxBytes || common::trim_unicode_white_space(jti).empty()) return false;
  if (jti.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) return false;
  return jti.starts_with(kCapabilityPrefix) && common::is_canonical_uuid_v4(jti.substr(kCapabilityPrefix.size()));
}

void wipe(std::string& text) { runtime::wipe_bytes(std::span<char>(text.data(), text.capacity())); }

std::optional<std::int64_t> whole_milliseconds(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since);
  if (std::chrono::duration_cast<std::chrono::system_clock::duration>(ms) != since) return std::nullopt;
  return ms.count();
}

}  // namespace

common::Result<void> check_publication_id(std::string_view publication_id) {
  if (!publication_id.starts_with(kPublicationPrefix) ||
      !common::is_lower_hyphenated_uuid_v4(publication_id.substr(kPublicationPrefix.size()))) {
    return common::fail("local_asset_publication_id_invalid");
  }
  return {};
}

common::Result<void> read_publication_outputs(std::string_view publication_id) {
  if (auto checked = check_publication_id(publication_id); !checked) return checked;
  return common::fail("local_asset_publication_outputs_not_built");
}

std::optional<BoundaryTokenClaims> read_boundary_token_claims(std::string_view token) {
  const std::size_t dot = token.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == token.size()) return std::nullopt;
  if (token.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
  auto payload = common::base64url_decode_no_pad(token.substr(0, dot));
  if (!payload) return std::nullopt;
  std::string text(payload->begin(), payload->end());
  auto parsed = common::parse_json_strict(text);
  wipe(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto jti = parsed->find("jti");
  if (jti == parsed->end() || !jti->is_string() || !jti_well_formed(jti->get_ref<const std::string&>())) {
    return std::nullopt;
  }
  BoundaryTokenClaims claims{jti->get<std::string>(), std::nullopt, std::nullopt};
  if (auto nonce = parsed->find("turnNonce"); nonce != parsed->end() && nonce->is_string()) {
    claims.turn_nonce = nonce->get<std::string>();
  }
  if (auto exp = parsed->find("expMs"); exp != parsed->end()) claims.exp_ms = common::json_i64(*exp);
  return claims;
}

std::expected<RenewedBoundary, std::string_view> check_renewed_boundary(std::vector<std::uint8_t>& buffer,
                                                                        const TurnBoundaryAuthority& authority) {
  auto document = turn_records::read_renewed_boundary_document(
      std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
  runtime::wipe_bytes(std::span<char>(reinterpret_cast<char*>(buffer.data()), buffer.size()));
  if (!document) return std::unexpected("document_invalid");
  auto refuse = [&](std::string_view reason) -> std::expected<RenewedBoundary, std::string_view> {
    wipe(document->boundary_token);
    return std::unexpected(reason);
  };
  if (document->schema_version != kRenewedBoundarySchema) return refuse("schema_unknown");
  auto first = read_boundary_token_claims(authority.first_token);
  if (!first) return refuse("first_token_invalid");
  auto renewed = read_boundary_token_claims(document->boundary_token);
  if (!renewed) return refuse("token_invalid");
  if (document->turn_nonce != authority.turn_nonce) return refuse("another_turn");
  if (renewed->turn_nonce != authority.turn_nonce) return refuse("another_turn");
  if (renewed->jti != first->jti) return refuse("another_capability");
  auto renewed_expiry = common::parse_rfc3339(document->boundary_expires_at);
  auto first_expiry = common::parse_rfc3339(authority.first_expires_at);
  if (!renewed_expiry || !first_expiry) return refuse("expiry_invalid");
  auto renewed_ms = whole_milliseconds(*renewed_expiry);
  if (!renewed->exp_ms || !renewed_ms || *renewed->exp_ms != *renewed_ms) return refuse("expiry_not_the_tokens");
  if (!(*renewed_expiry > *first_expiry)) return refuse("not_later_than_the_first");
  return RenewedBoundary{std::move(document->boundary_token), std::move(document->boundary_expires_at)};
}

std::optional<RenewedBoundary> read_renewed_asset_boundary(const path_policy::ProjectRoot& turn_folder,
                                                           const TurnBoundaryAuthority& authority) {
  auto bytes = path_policy::project_rooted_read_optional(turn_folder, kRenewedBoundaryFileName, kRenewedBoundaryMaxBytes);
  if (!bytes) {
    std::fprintf(stderr, "local_asset_renewed_boundary_unreadable:%s\n", bytes.error().text().c_str());
    return std::nullopt;
  }
  if (!*bytes) return std::nullopt;
  auto checked = check_renewed_boundary(**bytes, authority);
  if (!checked) {
    std::fprintf(stderr, "local_asset_renewed_boundary_refused:%.*s\n", static_cast<int>(checked.error().size()),
                 checked.error().data());
    return std::nullopt;
  }
  return std::move(*checked);
}

}  // namespace quillory::asset_transactions
