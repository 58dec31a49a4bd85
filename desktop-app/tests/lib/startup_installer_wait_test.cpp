// The start waits while an installer holds its lock file in the user's runtime folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/app_run.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib {
namespace {

class StartupInstallerWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = test_support::make_temp_folder("quillory-installer-wait-");
    ASSERT_FALSE(runtime_.empty());
  }
  void TearDown() override { test_support::remove_temp_folder(runtime_); }

  platform::UniqueFd hold_installer_lock() {
    std::ofstream(runtime_ / kInstallerWritingLockName) << "";
    auto folder = platform::open_absolute_directory(runtime_.string());
    platform::OpenOptions options;
    options.access = platform::Access::read;
    auto lock = platform::open_beneath(folder->get(), kInstallerWritingLockName, options);
    EXPECT_TRUE(lock.has_value());
    EXPECT_TRUE(platform::lock_exclusive_no_wait(lock->get()).has_value());
    return std::move(*lock);
  }

  std::filesystem::path runtime_;
};

TEST_F(StartupInstallerWaitTest, OnlyAHeldLockCounts) {
  EXPECT_FALSE(installer_lock_held(runtime_));
  std::ofstream(runtime_ / kInstallerWritingLockName) << "";
  EXPECT_FALSE(installer_lock_held(runtime_));
  platform::UniqueFd held = hold_installer_lock();
  EXPECT_TRUE(installer_lock_held(runtime_));
  held.reset();
  EXPECT_FALSE(installer_lock_held(runtime_));
}

TEST_F(StartupInstallerWaitTest, NoInstallerNoWait) {
  platform::FakeClock clock;
  platform::ScopedClockOverride fake(clock);
  EXPECT_EQ(wait_for_installer(runtime_), std::nullopt);
  EXPECT_EQ(clock.total_slept().count(), 0);
}

TEST_F(StartupInstallerWaitTest, AnInstallerThatKeepsItsLockIsWaitedForTenMinutesAtMost) {
  platform::UniqueFd held = hold_installer_lock();
  platform::FakeClock clock;
  platform::ScopedClockOverride fake(clock);
  ::testing::internal::CaptureStderr();
  auto waited = wait_for_installer(runtime_);
  const std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(waited.has_value());
  EXPECT_EQ(*waited, 600'000u);
  EXPECT_EQ(clock.sleeps().front(), std::chrono::milliseconds(200));
  EXPECT_NE(written.find("wait_note:Quillory is finishing an update:"), std::string::npos);
}

}  // namespace
}  // namespace quillory::lib
