#include "asset_transactions/asset_turn_state.h"

#include <gtest/gtest.h>

namespace quillory::asset_transactions {
namespace {

TEST(GenerationDiscardReason, CodeAndDetailForms) {
  const std::string code97 = "a" + std::string(96, 'b');
  const std::string detail64 = "d" + std::string(63, 'e');
  const std::vector<std::pair<std::string, bool>> cases{
      {"ab", false},          {"abc", true},           {"abc:", false},
      {"abc:x", true},        {"abc:xY", false},       {"abc:x:y", false},
      {"1abc", false},        {code97, true},          {code97 + "b", false},
      {"abc:" + detail64, true}, {"abc:" + detail64 + "e", false}, {"abc:1x", false},
      {"local_director_turn_ended:not_kept", true},
  };
  for (const auto& [reason, usable] : cases) EXPECT_EQ(is_generation_discard_reason(reason), usable) << reason;
}

TEST(LocalAssetTurn, FinishingWipesTheTokensOnceAndTheDiscardContextKeepsItsCopy) {
  LocalAssetTurnContext context;
  context.server_url = "https://service.example";
  context.boundary_token = runtime::SecretBytes("first.token");
  context.renewed_boundary_token.emplace("renewed.token");
  const auto discard = take_generation_discard_context(context);
  ASSERT_TRUE(finish_local_asset_turn(context));
  EXPECT_TRUE(context.finished);
  EXPECT_TRUE(context.boundary_token.empty());
  EXPECT_TRUE(context.renewed_boundary_token->empty());
  EXPECT_TRUE(finish_local_asset_turn(context));
  EXPECT_EQ(discard.server_url, "https://service.example");
  EXPECT_EQ(discard.boundary_token.view(), "first.token");
  EXPECT_EQ(discard.renewed_boundary_token->view(), "renewed.token");

  ::testing::internal::CaptureStderr();
  discard_unlanded_generation(discard, "Bad", "/nowhere");
  discard_unlanded_generation(discard, "local_asset_publication_not_requested:not_kept", "/nowhere");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "local_asset_generation_discard_reason_invalid\n"
            "local_asset_generation_discard_not_built:local_asset_publication_not_requested:not_kept\n");
}

}  // namespace
}  // namespace quillory::asset_transactions
