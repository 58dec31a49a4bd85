#include "engine_agent/reason_code.h"

#include <gtest/gtest.h>

namespace quillory::engine_agent {
namespace {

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
  for (const auto& [result, reason] : cases) EXPECT_EQ(reason_code(result), reason) << result.dump();
}

}  // namespace
}  // namespace quillory::engine_agent
