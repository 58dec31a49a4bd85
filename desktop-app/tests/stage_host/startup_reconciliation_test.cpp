// The start-up reconciliation against real journal folders, job roots, game folders and the
// state database: what is settled, what is rolled back, and what one operation's trouble
// leaves for the next start without stopping this one.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "common/digest.h"
#include "journal_fixture.h"
#include "path_policy/file_facts.h"
#include "stage_host/startup_reconciliation.h"
#include "support/forked_child.h"

namespace quillory::stage_host::testing {
namespace {

using local_state::DirectorOperationState;

class ReconcileTest : public JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    auto connection = connect();
    chat_ = new_chat(connection);
  }

  // A pending operation of the chat with its job root.
  turn_records::OperationProcessBody pending() {
    auto body = new_operation(chat_);
    auto connection = connect();
    EXPECT_TRUE(local_state::claim_director_tool_operation(connection, chat_, body.operation_id));
    return body;
  }

  std::string state(const turn_records::OperationProcessBody& body) {
    auto connection = connect();
    auto read = local_state::read_director_operation_state(connection, chat_, body.operation_id);
    if (!read) return read.error().text();
    return *read ? std::string(local_state::director_operation_state_text(**read)) : "missing";
  }

  // Reconciles once; the count, and standard error in `log`.
  std::uint64_t reconcile(std::string& log) {
    ::testing::internal::CaptureStderr();
    auto count = reconcile_operation_process_journal(db(), support_);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(count) << count.error().text();
    return count.value_or(999);
  }

  // A game folder where the operation changed "a.txt" (its snapshot in the job root) and
  // created the folder "new" with "new/b.txt" inside, and recorded "never" as absent.
  void plan_rollback(turn_records::OperationProcessBody& body) {
    const fs::path game = support_ / ("game-" + body.operation_id);
    fs::create_directories(game / "new");
    put_file(game / "a.txt", "changed");
    put_file(game / "new" / "b.txt", "made");
    fs::create_directories(fs::path(body.job_root) / "snap");
    put_file(fs::path(body.job_root) / "snap" / "a", "original");
    auto root = path_policy::open_project_root(game.string());
    ASSERT_TRUE(root);
    project_stage::OperationRollbackBody rollback;
    rollback.project_root = game.string();
    rollback.project_root_identity = root->identity();
    turn_undo::OperationRollbackFile file;
    file.target_relative = "a.txt";
    file.target_filesystem_identity = path_policy::project_rooted_file_identity(*root, "a.txt")->identity;
    file.snapshot_relative = "snap/a";
    file.bytes = 8;
    file.sha256 = common::sha256_hex(std::string_view("original"));
    rollback.files.push_back(file);
    rollback.created_paths.push_back({"new", identity_of(game / "new"), true});
    rollback.created_paths.push_back(
        {"new/b.txt", path_policy::project_rooted_file_identity(*root, "new/b.txt")->identity, false});
    rollback.created_paths.push_back({"never", std::nullopt, std::nullopt});
    body.rollback = rollback;
  }
  fs::path game(const turn_records::OperationProcessBody& body) const { return body.rollback->project_root; }

  std::string chat_;
};

TEST_F(ReconcileTest, WithoutJournalsOnlyTheSweepRuns) {
  auto body = pending();
  std::string log;
  EXPECT_EQ(reconcile(log), 1u);
  EXPECT_EQ(state(body), "cancelled");
  EXPECT_FALSE(fs::exists(support_ / std::string(kOperationJournalSecretName)));
}

TEST_F(ReconcileTest, SettlesEachOperationByItsState) {
  auto completed = pending();
  {
    auto connection = connect();
    ASSERT_TRUE(local_state::complete_director_operation(connection, chat_, completed.operation_id));
  }
  auto unrecorded = new_operation(chat_);
  auto rolled = pending();
  plan_rollback(rolled);
  auto cancelling = pending();
  {
    auto connection = connect();
    ASSERT_TRUE(local_state::request_director_operation_cancel(connection, chat_, cancelling.operation_id));
  }
  for (const auto* body : {&completed, &unrecorded, &rolled, &cancelling}) write(*body);
  const fs::path partial = journals() / ".partial-0f8fad5b-d9cb-469f-a165-70867728950e.json";
  put_file(partial, "{\"half");

  std::string log;
  EXPECT_EQ(reconcile(log), 4u);
  EXPECT_NE(log.find("operation_process_journal_unrecorded:" + unrecorded.operation_id + "\n"), std::string::npos);
  EXPECT_EQ(log.find("operation_startup_journal_skipped"), std::string::npos) << log;
  EXPECT_EQ(state(completed), "completed");
  EXPECT_EQ(state(unrecorded), "missing");
  EXPECT_EQ(state(rolled), "cancelled");
  EXPECT_EQ(state(cancelling), "cancelled");
  EXPECT_TRUE(fs::is_empty(journals()));
  EXPECT_TRUE(fs::is_empty(jobs()));
  EXPECT_EQ(test_support::read_text(game(rolled) / "a.txt"), "original");
  EXPECT_FALSE(fs::exists(game(rolled) / "new"));
}

TEST_F(ReconcileTest, OneOperationsTroubleIsSkippedAndKeptWhileTheStartGoesOn) {
  struct Case {
    const char* what;
    std::string code;
    void (*spoil)(ReconcileTest&, turn_records::OperationProcessBody&);
  };
  const std::vector<Case> cases = {
      {"game folder replaced", "operation_rollback_project_root_changed",
       [](ReconcileTest&, turn_records::OperationProcessBody& body) {
         fs::rename(body.rollback->project_root, body.rollback->project_root + "-old");
         fs::create_directory(body.rollback->project_root);
       }},
      {"snapshot changed", "operation_rollback_snapshot_hash_mismatch",
       [](ReconcileTest&, turn_records::OperationProcessBody& body) {
         put_file(fs::path(body.job_root) / "snap" / "a", "0riginal");
       }},
      {"user's file in a created folder", "operation_rollback_created_directory_not_empty",
       [](ReconcileTest&, turn_records::OperationProcessBody& body) {
         put_file(fs::path(body.rollback->project_root) / "new" / "mine.txt", "mine");
       }},
      {"a path recorded absent exists", "operation_rollback_created_path_identity_missing",
       [](ReconcileTest&, turn_records::OperationProcessBody& body) {
         put_file(fs::path(body.rollback->project_root) / "never", "here");
       }},
      {"journal altered", "operation_process_journal_authentication_failed",
       [](ReconcileTest& test, turn_records::OperationProcessBody& body) {
         std::string text = test_support::read_text(test.journal_path(body));
         text[text.find("start-1")] = 'S';
         put_file(test.journal_path(body), text);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto good = pending();
    auto spoilt = pending();
    plan_rollback(spoilt);
    write(good);
    write(spoilt);
    c.spoil(*this, spoilt);
    std::string log;
    EXPECT_EQ(reconcile(log), 2u);  // the good one settled, the spoilt one's row cancelled by the sweep
    EXPECT_NE(log.find("operation_startup_journal_skipped:" + c.code + "\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(journal_path(good)));
    EXPECT_TRUE(fs::exists(journal_path(spoilt)));
    EXPECT_TRUE(fs::exists(fs::path(spoilt.job_root) / "snap" / "a"));
    EXPECT_EQ(state(spoilt), "cancelled");
    fs::remove(journal_path(spoilt));
  }
}

TEST_F(ReconcileTest, UnknownEntriesAndAMissingKeyAreSkippedWithALine) {
  auto body = pending();
  write(body);
  put_file(journals() / "notes.txt", "x");
  std::string log;
  EXPECT_EQ(reconcile(log), 1u);
  EXPECT_NE(log.find("operation_startup_journal_skipped:operation_process_journal_name_invalid\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(journal_path(body)));
  fs::remove(journals() / "notes.txt");

  fs::remove(support_ / std::string(kOperationJournalSecretName));
  EXPECT_EQ(reconcile(log), 0u);
  EXPECT_NE(log.find("operation_startup_journal_skipped:operation_process_journal_key_unavailable:secret_missing\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(journal_path(body)));
  EXPECT_TRUE(fs::exists(body.job_root));
}

TEST_F(ReconcileTest, ARestoreOfAnUnbuiltProjectIsNotBuiltAndSoKept) {
  auto body = pending();
  plan_rollback(body);
  body.rollback->restore_unbuilt_project = project_stage::UnbuiltScaffold{"Game", "2d"};
  write(body);
  std::string log;
  reconcile(log);
  EXPECT_NE(log.find("operation_startup_journal_skipped:operation_rollback_restore_failed\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(journal_path(body)));
  EXPECT_EQ(test_support::read_text(game(body) / "a.txt"), "changed");
}

TEST_F(ReconcileTest, PublishersKilledPartWayLeaveNothingTheNextStartCannotSettle) {
  std::mt19937 random(11);
  write(new_operation());  // the secret and the folder exist before the first kill
  for (int round = 0; round < 25; ++round) {
    const pid_t child = test_support::fork_running([this] {
      for (;;) write(new_operation());
    });
    ASSERT_GT(child, 0);
    test_support::sleep_real(std::chrono::microseconds(500 + random() % 6000));
    test_support::kill_and_reap(child);
  }
  std::size_t whole = 0;
  for (const auto& entry : fs::directory_iterator(journals())) whole += !entry.path().filename().string().starts_with(".");
  EXPECT_GT(whole, 0u);
  std::string log;
  EXPECT_GE(reconcile(log), whole);
  EXPECT_EQ(log.find("operation_startup_journal_skipped"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_empty(journals()));
}

}  // namespace
}  // namespace quillory::stage_host::testing
