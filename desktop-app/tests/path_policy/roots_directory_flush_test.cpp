#include "path_policy/directory_flush.h"

#include <gtest/gtest.h>

#include "path_policy/rooted_open.h"
#include "platform/clock.h"
#include "platform/fault_seam.h"
#include "platform/file_ops.h"
#include "roots_fixture.h"

namespace quillory::path_policy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::error_of;

class RootsDirectoryFlush : public testing::RootsFolder {};

TEST(RootsSecurityDescriptor, OnlyTheFourModesAreAccepted) {
  for (std::uint32_t mode : {0600u, 0700u, 0644u, 0755u}) {
    for (bool directory : {false, true}) {
      auto descriptor = security_descriptor_from_mode(mode, directory);
      ASSERT_TRUE(descriptor);
      EXPECT_EQ(*descriptor, (SecurityDescriptor{platform::current_user_id(), mode, directory}));
    }
  }
  for (std::uint32_t mode : {0640u, 0777u, 0u, 01700u}) {
    EXPECT_EQ(error_of(security_descriptor_from_mode(mode, true)), "project_rooted_file_mode_invalid");
  }
}

TEST_F(RootsDirectoryFlush, FlushesReadAndPathOnlyDescriptorsOfTheSameFolder) {
  EXPECT_TRUE(open_directory_write_handle(root().handle()));
  auto path_only = platform::open_absolute_directory(project_path().string());
  ASSERT_TRUE(path_only);
  // A path-only descriptor cannot be flushed itself; the folder is reopened through it, even
  // after the folder was renamed.
  fs::rename(project_path(), base_ / "renamed");
  EXPECT_TRUE(open_directory_write_handle(path_only->get())) << error_of(open_directory_write_handle(path_only->get()));
  EXPECT_TRUE(project_rooted_sync_root(root()));
}

TEST_F(RootsDirectoryFlush, AFailedFlushIsReportedAtOnceAndNeverRetried) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::io, /*times=*/1);
  auto flushed = project_rooted_sync_root(root());
  EXPECT_EQ(error_of(flushed), "project_rooted_sync_failed:directory_flush_failed:" +
                                   platform::SystemError{platform::errors::io}.text());
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(RootsDirectoryFlush, ATransientFlushFailureIsRetriedForAboutOneSecond) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  auto path_only = platform::open_absolute_directory(project_path().string());
  ASSERT_TRUE(path_only);
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::again, /*times=*/1000, /*skip=*/1);
  auto flushed = open_directory_write_handle(path_only->get());
  EXPECT_EQ(error_of(flushed), "directory_flush_failed:" + platform::SystemError{platform::errors::again}.text());
  const std::vector<std::chrono::milliseconds> expected = {20ms, 40ms, 80ms, 160ms, 250ms, 250ms, 200ms};
  EXPECT_EQ(clock.sleeps(), expected);

  platform::clear_faults();
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::again, /*times=*/2, /*skip=*/1);
  EXPECT_TRUE(open_directory_write_handle(path_only->get()));
}

TEST_F(RootsDirectoryFlush, TheReopenIsRetriedAndThenReported) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  auto path_only = platform::open_absolute_directory(project_path().string());
  ASSERT_TRUE(path_only);
  platform::inject_fault(platform::FaultPoint::open, platform::errors::busy, /*times=*/1000);
  auto flushed = open_directory_write_handle(path_only->get());
  EXPECT_EQ(error_of(flushed),
            "directory_write_handle_open_failed:" + platform::SystemError{platform::errors::busy}.text());
  EXPECT_EQ(clock.total_slept(), 1s);
}

TEST(RootsErrorBuilders, WrapTheInnerText) {
  const common::ErrorText inner("directory_flush_failed:x");
  EXPECT_EQ(project_rooted_parent_sync_error(inner).text(), "project_rooted_parent_sync_failed:directory_flush_failed:x");
  EXPECT_EQ(created_directory_sync_error(inner).text(),
            "project_rooted_created_directory_sync_failed:directory_flush_failed:x");
  EXPECT_EQ(private_directory_sync_error(inner).text(),
            "project_rooted_private_directory_sync_failed:directory_flush_failed:x");
}

}  // namespace
}  // namespace quillory::path_policy
