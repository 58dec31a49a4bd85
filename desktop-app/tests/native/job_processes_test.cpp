#include "native/job_processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace quillory::native {
namespace {

TEST(ReclaimOperationProcess, TellsWhetherTheRecordedProcessStillRunsAndEndsNothing) {
  const auto self = static_cast<std::uint32_t>(::getpid());
  auto identity = runtime::read_process_start_identity(self);
  ASSERT_TRUE(identity);
  EXPECT_EQ(reclaim_operation_process(self, *identity).error().text(), "native_operation_process_reclaim_unsupported");
  EXPECT_EQ(reclaim_operation_process(self, "0000000000000001").error().text(),
            "native_operation_process_identity_mismatch");
  // A process id above the system's limit names no process.
  EXPECT_TRUE(reclaim_operation_process(0x7ffffff0u, *identity));
}

TEST(StopJobChild, KillsARunningJobAndLeavesAnEndedOneAlone) {
  platform::ChildSpec spec;
  spec.program = "/bin/sh";
  spec.arguments = {"-c", "sleep 30 & sleep 30"};
  auto running = spawn_child_in_job(spec, std::nullopt);
  ASSERT_TRUE(running) << running.error().text();
  auto stopped = stop_job_child(running->process, std::chrono::seconds(5));
  ASSERT_TRUE(stopped) << stopped.error().text();
  EXPECT_TRUE(stopped->terminated);
  EXPECT_FALSE(stopped->before.empty());
  EXPECT_TRUE(stopped->direct_child_exited);
  EXPECT_TRUE(stopped->survivors.empty());
  EXPECT_TRUE(query_job_process_ids(running->process)->empty());

  spec.arguments = {"-c", "exit 4"};
  auto ended = spawn_child_in_job(spec, std::nullopt);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(ended->process.wait_for_end(std::chrono::seconds(5)).value_or(false));
  auto quiet = stop_job_child(ended->process, std::chrono::seconds(5));
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->terminated);
  EXPECT_EQ(ended->process.reap()->exit_code, 4);
}

}  // namespace
}  // namespace quillory::native
