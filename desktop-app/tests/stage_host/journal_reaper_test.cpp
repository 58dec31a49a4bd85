// The reaper with real processes: the proof that nothing of the job runs, then the removal of
// the job root and the journal that names it, or a deferral that leaves both.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "journal_fixture.h"
#include "stage_host/journal_reaper.h"
#include "support/product_events.h"

namespace quillory::stage_host::testing {
namespace {

class ReaperTest : public JournalTest {
 protected:
  // A coordinator stand-in that ran `script` in its own group, its end observed when `observed`.
  void start(const std::string& script, bool observed = true) {
    platform::ChildSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"-c", script};
    auto child = platform::ChildProcess::start(spec);
    ASSERT_TRUE(child);
    record_.child = std::make_shared<platform::ChildProcess>(std::move(*child));
    record_.job = record_.child;
    auto end = record_.child->reap();
    ASSERT_TRUE(end);
    if (observed) record_.exit_status = *end;
  }
  std::uint32_t pid() const { return record_.child->pid(); }
  void TearDown() override {
    if (record_.child) (void)record_.child->signal_group(platform::ChildSignal::kill);
    JournalTest::TearDown();
  }

  common::Result<void> reap(const fs::path& job_root) {
    return reap_operation_processes(db(), support_, job_root, pid(), record_);
  }

  CoordinatorProcessRecord record_;
};

TEST_F(ReaperTest, AJobNotProvenEmptyKeepsEverything) {
  struct Case {
    const char* script;
    bool observed;
  };
  for (const Case& c : {Case{"exit 0", false}, Case{"sleep 60 & exit 0", true}}) {
    SCOPED_TRACE(c.script);
    start(c.script, c.observed);
    auto body = new_operation("chat_x", pid());
    write(body);
    EXPECT_EQ(reap(body.job_root).error().text(), "local_director_windows_job_cleanup_unproven");
    EXPECT_TRUE(fs::exists(body.job_root));
    EXPECT_TRUE(fs::exists(journal_path(body)));
    (void)record_.child->signal_group(platform::ChildSignal::kill);
  }
  start("exit 0");
  record_.job.reset();
  EXPECT_EQ(reap(jobs() / "x").error().text(), "local_director_windows_job_authority_missing");
}

TEST_F(ReaperTest, InOrderTheJobRootAndJournalGo) {
  start("exit 0");
  auto body = new_operation("chat_x", pid());
  fs::create_directories(fs::path(body.job_root) / "home" / "deep");
  std::ofstream(fs::path(body.job_root) / "home" / "deep" / "file") << "x";
  write(body);
  // A publish of another operation in progress does not hold this one back.
  put_file(journals() / ".partial-0f8fad5b-d9cb-469f-a165-70867728950e.json", "{");
  EXPECT_TRUE(reap(body.job_root));
  EXPECT_FALSE(fs::exists(body.job_root));
  EXPECT_FALSE(fs::exists(journal_path(body)));

  // The job root already gone: the journal still goes.
  auto gone = new_operation("chat_x", pid());
  write(gone);
  fs::remove(gone.job_root);
  EXPECT_TRUE(reap(gone.job_root));
  EXPECT_FALSE(fs::exists(journal_path(gone)));
}

TEST_F(ReaperTest, AJournalOfAnotherProcessDefersAndKeepsBoth) {
  start("exit 0");
  auto body = new_operation("chat_x", pid() + 1);
  write(body);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(reap(body.job_root));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "operation_job_cleanup_deferred:operation_process_journal_authentication_failed\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(body.job_root));
  EXPECT_TRUE(fs::exists(journal_path(body)));
  auto events = test_support::queued_product_events(db(), "desktop.operation_cleanup_deferred");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].dump().find("operation_process_journal_authentication_failed"), std::string::npos);
  EXPECT_NE(events[0].dump().find("after_turn"), std::string::npos);
}

TEST_F(ReaperTest, UnjournaledJobRoots) {
  start("exit 0");
  const fs::path empty = jobs() / "0f8fad5b-d9cb-469f-a165-70867728950e";
  fs::create_directory(empty);
  EXPECT_TRUE(reap(empty));
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_EQ(reap(empty).error().text(), "local_director_operation_job_root_cleanup_failed");

  fs::create_directory(empty);
  std::ofstream(empty / "left") << "x";
  EXPECT_EQ(reap(empty).error().text(), "local_director_operation_job_root_cleanup_failed");
  EXPECT_TRUE(fs::exists(empty / "left"));

  const fs::path target = support_ / "target";
  fs::create_directory(target);
  const fs::path link = jobs() / "1f8fad5b-d9cb-469f-a165-70867728950e";
  fs::create_directory_symlink(target, link);
  EXPECT_EQ(reap(link).error().text(), "local_director_operation_job_root_substituted");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target));
}

}  // namespace
}  // namespace quillory::stage_host::testing
