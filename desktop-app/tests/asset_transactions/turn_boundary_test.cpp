#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "asset_transactions/boundary_token_minter.h"
#include "asset_transactions/turn_boundary.h"
#include "support/mkdtemp_folder.h"

namespace quillory::asset_transactions {
namespace {

using testing::mint_boundary_token;

const std::string kNonce = "assetturn_0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kJti = "ldassetcap_1b4e28ba-2fa1-41d2-883f-0016d3cca427";
constexpr std::int64_t kFirstMs = 1'797'501'600'000;  // 2026-12-17T10:00:00Z
constexpr std::int64_t kRenewedMs = kFirstMs + 3'600'000;

TurnBoundaryAuthority authority() {
  return {kNonce, mint_boundary_token(kJti, kNonce, kFirstMs), "2026-12-17T10:00:00+00:00"};
}

nlohmann::ordered_json document() {
  return {{"schemaVersion", "quillory.local-asset-renewed-boundary.v1"},
          {"turnNonce", kNonce},
          {"boundaryToken", mint_boundary_token(kJti, kNonce, kRenewedMs)},
          {"boundaryExpiresAt", "2026-12-17T13:00:00.000+02:00"},
          {"deadlineIssuedAtUnixMs", 0},
          {"deadlineRemainingMs", 5}};
}

std::string check(const std::string& text, const TurnBoundaryAuthority& turn = authority()) {
  std::vector<std::uint8_t> buffer(text.begin(), text.end());
  auto result = check_renewed_boundary(buffer, turn);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
  return result ? "accepted:" + result->expires_at : std::string(result.error());
}

std::string check(const nlohmann::ordered_json& doc) { return check(doc.dump()); }

TEST(RenewedBoundary, OrderOfChecks) {
  EXPECT_EQ(check(document()), "accepted:2026-12-17T13:00:00.000+02:00");
  auto with = [](const char* key, const nlohmann::ordered_json& value) {
    auto doc = document();
    doc[key] = value;
    return doc;
  };
  auto without = [](const char* key) {
    auto doc = document();
    doc.erase(key);
    return doc;
  };
  auto extra = document();
  extra["note"] = "x";
  struct Case {
    std::string text;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {without("deadlineRemainingMs").dump(), "document_invalid"},
      {extra.dump(), "document_invalid"},
      {with("deadlineIssuedAtUnixMs", -1).dump(), "document_invalid"},
      {with("deadlineIssuedAtUnixMs", 1.5).dump(), "document_invalid"},
      {with("schemaVersion", "quillory.local-asset-renewed-boundary.v2").dump(), "schema_unknown"},
      {with("boundaryToken", mint_boundary_token(kJti, kNonce, kRenewedMs) + ".third").dump(), "token_invalid"},
      {with("boundaryToken", "eyJqdGkiOiJ4In0=.sig").dump(), "token_invalid"},
      {with("boundaryToken", mint_boundary_token("ldassetcap_x", kNonce, kRenewedMs)).dump(), "token_invalid"},
      {with("turnNonce", "assetturn_1b4e28ba-2fa1-41d2-883f-0016d3cca427").dump(), "another_turn"},
      {with("boundaryToken", mint_boundary_token(kJti, "assetturn_other", kRenewedMs)).dump(), "another_turn"},
      {with("boundaryToken", mint_boundary_token("ldassetcap_6fa459ea-ee8a-4ca4-894e-db77e160355e", kNonce, kRenewedMs)).dump(),
       "another_capability"},
      {with("boundaryExpiresAt", "tomorrow").dump(), "expiry_invalid"},
      {with("boundaryExpiresAt", "2026-12-17T11:00:00.001Z").dump(), "expiry_not_the_tokens"},
      {with("boundaryExpiresAt", "2026-12-17T10:59:59.999Z").dump(), "expiry_not_the_tokens"},
      {with("boundaryExpiresAt", "2026-12-17T11:00:00.0000001Z").dump(), "expiry_not_the_tokens"},
      {[&] {
         auto doc = with("boundaryToken", mint_boundary_token(kJti, kNonce, kFirstMs));
         doc["boundaryExpiresAt"] = "2026-12-17T10:00:00Z";
         return doc.dump();
       }(),
       "not_later_than_the_first"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.text), c.answer) << c.text;

  TurnBoundaryAuthority bad_first = authority();
  bad_first.first_token = "not-a-token";
  EXPECT_EQ(check(document().dump(), bad_first), "first_token_invalid");
  TurnBoundaryAuthority other_turn = authority();
  other_turn.turn_nonce = "assetturn_1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  EXPECT_EQ(check(document().dump(), other_turn), "another_turn");
}

TEST(RenewedBoundary, ReadFromTheTurnFolder) {
  const auto folder = test_support::make_temp_folder("quillory-boundary-");
  ASSERT_FALSE(folder.empty());
  auto root = path_policy::open_project_root(folder.string());
  ASSERT_TRUE(root);
  EXPECT_FALSE(read_renewed_asset_boundary(*root, authority()));  // no file: the first boundary holds

  const std::string good = document().dump();
  std::ofstream(folder / ".boundary-renewed.json") << good;
  auto renewed = read_renewed_asset_boundary(*root, authority());
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->token, mint_boundary_token(kJti, kNonce, kRenewedMs));

  std::ofstream(folder / ".boundary-renewed.json") << good << std::string(32'769 - good.size(), ' ');
  ASSERT_EQ(std::filesystem::file_size(folder / ".boundary-renewed.json"), 32'769u);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(read_renewed_asset_boundary(*root, authority()));
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("local_asset_renewed_boundary_unreadable:"));

  std::ofstream(folder / ".boundary-renewed.json") << good << std::string(32'768 - good.size(), ' ');
  EXPECT_TRUE(read_renewed_asset_boundary(*root, authority()));
  test_support::remove_temp_folder(folder);
}

TEST(PublicationId, Form) {
  EXPECT_TRUE(check_publication_id("assetpub_0f8fad5b-d9cb-469f-a165-70867728950e"));
  for (const char* bad : {"assetpub_0F8FAD5B-D9CB-469F-A165-70867728950E", "assetpub_0f8fad5b-d9cb-169f-a165-70867728950e",
                          "0f8fad5b-d9cb-469f-a165-70867728950e", "assetpub_../../x", "assetpub_"}) {
    auto checked = check_publication_id(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error().text(), "local_asset_publication_id_invalid");
  }
  EXPECT_EQ(read_publication_outputs("assetpub_x").error().text(), "local_asset_publication_id_invalid");
}

}  // namespace
}  // namespace quillory::asset_transactions
