// Director work of the start: the history recovery record.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "director/startup_recovery.h"
#include "support/mkdtemp_folder.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;

TEST(StartupRecovery, AHistoryRecordIsLeftForTheRecoveryThatIsNotBuiltAndSaidSo) {
  const fs::path support = test_support::make_temp_folder("quillory-history-");
  ASSERT_FALSE(support.empty());
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(recover_director_history(support / "db", support).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  for (const std::string record : {R"({"pending":[]})", "{half"}) {
    std::ofstream(support / kStartupRecoveryFileName, std::ios::trunc) << record;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(recover_director_history(support / "db", support).has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "recover_director_history_not_built\n");
    std::ifstream kept(support / kStartupRecoveryFileName);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), record);
  }
  test_support::remove_temp_folder(support);
}

}  // namespace
}  // namespace quillory::director
