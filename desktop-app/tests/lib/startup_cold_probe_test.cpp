// A cold launch being measured starts no background work: the probe variable counts when set at
// all, to the empty text too.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "lib/setup.h"
#include "platform/process.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib {
namespace {

TEST(ColdLaunchProbe, AnEmptyValueStartsNothing) {
  const auto before = platform::environment_value("QUILLORY_COLD_LAUNCH_PROBE");
  ASSERT_TRUE(platform::set_environment_value("QUILLORY_COLD_LAUNCH_PROBE", ""));
  const auto folder = test_support::make_temp_folder("quillory-cold-probe-");
  ASSERT_FALSE(folder.empty());
  const auto support = folder / "support";
  std::filesystem::create_directories(support);

  ::testing::internal::CaptureStderr();
  const bool started = start_background_warm_up(folder / "install", support, support / "state.sqlite3");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(started);
  EXPECT_EQ(log, "");
  EXPECT_TRUE(std::filesystem::is_empty(support));

  test_support::remove_temp_folder(folder);
  if (before) {
    (void)platform::set_environment_value("QUILLORY_COLD_LAUNCH_PROBE", *before);
  } else {
    (void)platform::remove_environment_value("QUILLORY_COLD_LAUNCH_PROBE");
  }
}

}  // namespace
}  // namespace quillory::lib
