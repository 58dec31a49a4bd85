#include "export/release_export_supervisor.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillory::export_pipeline {
namespace {

std::string answer_of(const common::Result<void>& result) {
  return result ? std::string("go_on") : result.error().text();
}

struct Running {
  std::shared_ptr<ReleaseExportSupervisor> supervisor = new_release_export_supervisor();
  std::shared_ptr<ReleaseExportStopToken> token = std::make_shared<ReleaseExportStopToken>();
  ActiveReleaseExport active = *acquire_active_release_export(supervisor, token);
};

std::uint64_t active_count(ReleaseExportSupervisor& supervisor) {
  return supervisor.locked([](ReleaseExportSupervisorState& state, bool) { return state.active_exports; });
}

TEST(ReleaseExportStop, UserStopIsHonouredOnlyBeforeTheCommit) {
  Running run;
  EXPECT_EQ(answer_of(check_release_export_stop(run.active)), "go_on");
  run.token->stop_requested = true;
  EXPECT_EQ(answer_of(check_release_export_stop(run.active)), "release_export_stopped");
  // The probe never sees a user's stop.
  EXPECT_EQ(answer_of(release_export_cancel_probe(*run.supervisor)), "go_on");
  run.token->commit_started = true;
  EXPECT_EQ(answer_of(check_release_export_stop(run.active)), "go_on");
}

TEST(ReleaseExportStop, AppExitWinsOverAUserStopAndClosesTheSupervisor) {
  Running run;
  run.token->stop_requested = true;
  begin_release_export_app_exit(*run.supervisor);
  EXPECT_EQ(answer_of(check_release_export_stop(run.active)), "release_export_cancelled_for_app_exit");
  EXPECT_EQ(answer_of(release_export_cancel_probe(*run.supervisor)), "release_export_cancelled_for_app_exit");
  auto late = acquire_active_release_export(run.supervisor, std::make_shared<ReleaseExportStopToken>());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "release_export_app_exiting");
}

TEST(ReleaseExportStop, APoisonedLockAnswersPoisonedBeforeEverythingElse) {
  Running run;
  begin_release_export_app_exit(*run.supervisor);
  EXPECT_THROW(run.supervisor->locked([](ReleaseExportSupervisorState&, bool) -> int {
    throw std::runtime_error("holder failed");
  }),
               std::runtime_error);
  EXPECT_EQ(answer_of(check_release_export_stop(run.active)), "release_export_supervisor_poisoned");
  EXPECT_EQ(answer_of(release_export_cancel_probe(*run.supervisor)), "release_export_supervisor_poisoned");
  auto late = acquire_active_release_export(run.supervisor, std::make_shared<ReleaseExportStopToken>());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "release_export_supervisor_poisoned");
}

TEST(ReleaseExportStop, ActiveExportsAreCountedWhileAlive) {
  auto supervisor = new_release_export_supervisor();
  {
    auto first = acquire_active_release_export(supervisor, std::make_shared<ReleaseExportStopToken>());
    auto second = acquire_active_release_export(supervisor, std::make_shared<ReleaseExportStopToken>());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(active_count(*supervisor), 2u);
    ActiveReleaseExport moved = std::move(*first);
    EXPECT_EQ(active_count(*supervisor), 2u);
  }
  EXPECT_EQ(active_count(*supervisor), 0u);
}

TEST(ReleaseExportStop, OnlyTheTwoWholeStopAnswersAreStopErrors) {
  EXPECT_TRUE(is_release_export_stop_error("release_export_stopped"));
  EXPECT_TRUE(is_release_export_stop_error("release_export_cancelled_for_app_exit"));
  EXPECT_FALSE(is_release_export_stop_error("release_export_stopped:detail"));
  EXPECT_FALSE(is_release_export_stop_error("release_export_supervisor_poisoned"));
  EXPECT_FALSE(is_release_export_stop_error(""));
}

}  // namespace
}  // namespace quillory::export_pipeline
