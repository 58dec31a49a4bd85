#include <gtest/gtest.h>

#include "asset_transactions/creator_keys.h"

namespace quillory::asset_transactions {
namespace {

std::string listed(const CreatorCredentials& credentials) {
  std::string text;
  for (const auto& file : creator_key_file_name(credentials)) {
    text.append(file.asset_kind).append("=").append(file.file_name).append(";");
  }
  return text;
}

TEST(CreatorKeys, OneFilePerPresentKeyInFixedOrder) {
  CreatorCredentials credentials;
  EXPECT_EQ(listed(credentials), "");
  credentials.sound_elevenlabs.emplace("s");
  credentials.picture_openrouter.emplace("p");
  EXPECT_EQ(listed(credentials), "image=.creator-openrouter-key;audio=.creator-elevenlabs-key;");
  credentials.model_tripo.emplace("m");
  EXPECT_EQ(listed(credentials),
            "image=.creator-openrouter-key;model=.creator-tripo-key;audio=.creator-elevenlabs-key;");
}

}  // namespace
}  // namespace quillory::asset_transactions
