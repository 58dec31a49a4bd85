// The coordinator helper mode's own decisions: which command lines it claims and how it fails
// before anything is started.

#include <gtest/gtest.h>

#include "lib/helper_modes.h"

namespace quillory::lib {
namespace {

TEST(StartupHelperModes, OnlyTheFirstArgumentNamesTheCoordinatorMode) {
  const common::Result<std::filesystem::path> executable = std::filesystem::path("/opt/q/bin/quillory-desktop");
  EXPECT_FALSE(run_bundled_coordinator_mode_for({"quillory-desktop"}, executable).handled);
  EXPECT_FALSE(run_bundled_coordinator_mode_for({"quillory-desktop", "x", "--bundled-coordinator"}, executable).handled);
  EXPECT_FALSE(run_bundled_coordinator_mode_for({"quillory-desktop", "--Bundled-Coordinator"}, executable).handled);
}

TEST(StartupHelperModes, FailuresBeforeTheStartEndWithCodeOneAndSayWhy) {
  struct Case {
    const char* what;
    common::Result<std::filesystem::path> executable;
    std::string line;
  };
  const Case cases[] = {
      {"program in the root folder", std::filesystem::path("/quillory-desktop"),
       "bundled_coordinator_unavailable:install_prefix_unavailable\n"},
      {"program path unreadable", common::fail("current_exe_unavailable", "gone"),
       "bundled_coordinator_unavailable:current_exe_unavailable:gone\n"},
      {"no installed runtime", std::filesystem::path("/nonexistent-quillory/bin/quillory-desktop"),
       "bundled_coordinator_unavailable:coordinator_lock_invalid:documents_not_embedded"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ::testing::internal::CaptureStderr();
    HelperModeOutcome outcome = run_bundled_coordinator_mode_for({"quillory-desktop", "--bundled-coordinator"}, test.executable);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome, (HelperModeOutcome{true, 1}));
    EXPECT_TRUE(written.starts_with(test.line)) << written;
  }
}

}  // namespace
}  // namespace quillory::lib
