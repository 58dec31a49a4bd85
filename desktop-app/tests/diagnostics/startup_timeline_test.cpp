// Start-up phase markers: their line and the phase list they keep, in order.

#include <gtest/gtest.h>

#include "diagnostics/startup_timeline.h"

namespace quillory::diagnostics {
namespace {

TEST(StartupTimeline, MarkersAreWrittenAndKeptInOrder) {
  EXPECT_EQ(startup_phase_line("setup_started", 12, 1700000000123), "startup_phase:setup_started:12:1700000000123");
  const std::size_t before = startup_phases().size();
  ::testing::internal::CaptureStderr();
  mark_startup_phase("first_phase");
  mark_startup_phase("second_phase");
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(written.starts_with("startup_phase:first_phase:")) << written;
  EXPECT_NE(written.find("\nstartup_phase:second_phase:"), std::string::npos) << written;
  auto phases = startup_phases();
  ASSERT_EQ(phases.size(), before + 2);
  EXPECT_EQ(phases[before].name, "first_phase");
  EXPECT_EQ(phases[before + 1].name, "second_phase");
  EXPECT_LE(phases[before].elapsed_ms, phases[before + 1].elapsed_ms);
}

TEST(StartupTimeline, InstallerWaitIsKeptOnce) {
  set_installer_wait_ms(1200);
  set_installer_wait_ms(5);
  EXPECT_EQ(installer_wait_ms(), 1200u);
}

}  // namespace
}  // namespace quillory::diagnostics
