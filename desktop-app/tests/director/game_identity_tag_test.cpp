#include "director/game_identity_tag.h"

#include <gtest/gtest.h>

#include "common/digest.h"
#include "engine_agent/reason_code.h"

namespace quillory::director {
namespace {

TEST(GameIdentityTag, SixteenHexDigitsOfTheIdentitysDigest) {
  const auto identity = path_policy::FilesystemIdentity::unix_variant(7, 42);
  const std::string tag = game_identity_tag(identity);
  EXPECT_EQ(tag, common::sha256_hex("quillory-game:" + path_policy::format_filesystem_identity(identity)).substr(0, 16));
  EXPECT_EQ(game_identity_tag(path_policy::FilesystemIdentity::unix_variant(7, 42)), tag);
  EXPECT_NE(game_identity_tag(path_policy::FilesystemIdentity::unix_variant(8, 42)), tag) << "another volume";
}

TEST(EngineReasonCode, TheSecondCodeOfAFailedDetail) {
  const std::pair<nlohmann::json, std::optional<std::string>> cases[] = {
      {{{"outcome", "ok"}, {"detail", "a:bcd"}}, std::nullopt},
      {{{"outcome", "refused"}, {"detail", "video_failed:page_crash: more"}}, "page_crash"},
      {{{"outcome", "refused"}, {"detail", " video_failed:page_crash"}}, std::nullopt},  // no leading code
      {{{"outcome", "refused"}, {"detail", "video_failed: page_crash"}}, std::nullopt},
      {{{"outcome", "refused"}, {"detail", "video_failed:ab"}}, std::nullopt},
      {{{"outcome", "refused"}, {"detail", "video_failed:Page"}}, std::nullopt},
      {{{"outcome", "refused"}, {"detail", "video_failed"}}, std::nullopt},
      {{{"outcome", "refused"}, {"detail", 5}}, std::nullopt},
  };
  for (const auto& [result, reason] : cases) EXPECT_EQ(engine_agent::reason_code(result), reason) << result.dump();
}

}  // namespace
}  // namespace quillory::director
