// Director work of the start: installed-file failure texts read back and the history recovery
// record.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "director/mismatch_detail.h"
#include "director/startup_recovery.h"
#include "support/mkdtemp_folder.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;

TEST(MismatchDetail, ReadsKeyValuePartsAfterTheCode) {
  auto record = parse_mismatch_detail("pinned_windows_installed_resource_mismatch:path=a/b size=3:size=9 loose:x=");
  EXPECT_EQ(record, (nlohmann::json{{"code", "pinned_windows_installed_resource_mismatch"},
                                    {"path", "a/b"},
                                    {"size", "3"},
                                    {"x", ""}}));
  EXPECT_EQ(parse_mismatch_detail("bare_code"), (nlohmann::json{{"code", "bare_code"}}));
}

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
