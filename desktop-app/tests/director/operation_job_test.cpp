// The operation's job root and its process journal entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>
#include <fstream>

#include <nlohmann/json.hpp>

#include "director/coordinator_child.h"
#include "director/director_lifecycle.h"
#include "director/operation_job_root.h"
#include "director/operation_process_record.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/director_operations.h"
#include "local_state/ids.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;

class OperationJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-operation-job-");
    ASSERT_FALSE(folder_.empty());
    support_ = fs::canonical(folder_);
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  fs::path jobs() const { return support_ / "director-operation-jobs-v1"; }
  static unsigned mode_of(const fs::path& path) {
    struct stat facts {};
    ::lstat(path.c_str(), &facts);
    return facts.st_mode & 07777;
  }

  fs::path folder_, support_;
};

TEST_F(OperationJobTest, AJobRootIsMadeOnceOwnerOnlyInAnOwnerOnlyJobsFolder) {
  auto root = prepare_operation_job_root(support_.string(), "op-1");
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_EQ(*root, jobs() / "op-1");
  EXPECT_EQ(mode_of(jobs()), 0700u);
  EXPECT_EQ(mode_of(*root), 0700u);
  auto again = prepare_operation_job_root(support_.string(), "op-1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "local_director_operation_job_root_exists");
  EXPECT_TRUE(prepare_operation_job_root(support_.string(), "op-2"));

  for (const char* id : {"a/b", "..", ""}) {
    auto refused = prepare_operation_job_root(support_.string(), id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().text(), "local_director_operation_job_root_failed");
  }
  EXPECT_FALSE(fs::exists(jobs() / "a"));
  EXPECT_EQ(prepare_operation_job_root("relative/support", "op-3").error().text(),
            "local_director_operation_support_invalid");
}

TEST_F(OperationJobTest, AWideJobsFolderIsSetAsideAndAFileIsLeftAlone) {
  fs::create_directory(jobs());
  ::chmod(jobs().c_str(), 0755);
  std::ofstream(jobs() / "left.txt") << "x";
  ::testing::internal::CaptureStderr();
  auto root = prepare_operation_job_root(support_.string(), "op-1");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_EQ(mode_of(jobs()), 0700u);
  std::string rejected;
  for (const auto& entry : fs::directory_iterator(support_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("director-operation-jobs-rejected-v1-")) rejected = name;
  }
  ASSERT_EQ(rejected.size(), std::string("director-operation-jobs-rejected-v1-").size() + 36) << rejected;
  EXPECT_TRUE(fs::exists(support_ / rejected / "left.txt"));
  EXPECT_EQ(log, "director_operation_jobs_root_quarantined:" + rejected + "\n");

  fs::remove_all(jobs());
  std::ofstream(jobs()) << "a file";
  auto refused = prepare_operation_job_root(support_.string(), "op-2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "local_director_operation_job_root_failed");
  EXPECT_EQ(test_support::read_text(jobs()), "a file");
}

class OperationProcessRecordTest : public OperationJobTest {
 protected:
  void SetUp() override {
    OperationJobTest::SetUp();
    db_ = support_ / "local-state-v1.sqlite3";
    auto connection = local_state::open_local_state_db(db_);
    ASSERT_TRUE(connection) << connection.error().text();
    auto chat = local_state::insert_chat_row(*connection, "c", "/games/g",
                                             path_policy::FilesystemIdentity::unix_variant(0x42, 7), std::nullopt);
    ASSERT_TRUE(chat);
    chat_id_ = chat->id;
    operation_id_ = local_state::new_director_operation_id();
    ASSERT_TRUE(local_state::record_director_turn_start(*connection, chat_id_, operation_id_, "hello", {},
                                                        local_state::DirectorTurnKind::build));
    auto admitted = admit_director_operation(registry_, db_, chat_id_, operation_id_);
    ASSERT_TRUE(admitted) << admitted.error().text();
    handle_ = *admitted;
    auto root = prepare_operation_job_root(support_.string(), operation_id_);
    ASSERT_TRUE(root);
    job_root_ = *root;
  }

  common::Result<void> record(const fs::path& executable = QUILLORY_COORDINATOR_STANDIN) {
    return record_operation_process(db_, support_, handle_, chat_id_, static_cast<std::uint32_t>(::getpid()),
                                    executable, job_root_);
  }
  fs::path journal() const {
    return support_ / "generated-world-operation-journals-v1" / (operation_id_ + ".0.json");
  }
  std::size_t hooks() const {
    std::lock_guard guard(handle_.operation->hooks_mutex);
    return handle_.operation->hooks.size();
  }

  DirectorOperationRegistry registry_;
  DirectorOperationHandle handle_;
  fs::path db_, job_root_;
  std::string chat_id_, operation_id_;
};

TEST_F(OperationProcessRecordTest, TheJournalNamesTheChildCompactlyAndTheStopHookIsAdded) {
  ASSERT_TRUE(record()) << record().error().text();
  const std::string text = test_support::read_text(journal());
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  const auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> top, body;
  for (const auto& item : parsed.items()) top.push_back(item.key());
  for (const auto& item : parsed["body"].items()) body.push_back(item.key());
  EXPECT_EQ(top, (std::vector<std::string>{"body", "recoveryMac"}));
  EXPECT_EQ(body, (std::vector<std::string>{"chatId", "executablePath", "jobRoot", "jobRootIdentity",
                                            "journalGeneration", "operationId", "processGroupId",
                                            "processStartIdentity", "rollback", "schemaVersion"}));
  EXPECT_TRUE(parsed["body"]["rollback"].is_null());
  EXPECT_EQ(parsed["body"]["journalGeneration"], 0);
  EXPECT_EQ(parsed["body"]["processGroupId"], ::getpid());
  EXPECT_EQ(parsed["body"]["executablePath"], fs::canonical(QUILLORY_COORDINATOR_STANDIN).string());
  EXPECT_EQ(parsed["body"]["jobRoot"], job_root_.string());
  EXPECT_EQ(hooks(), 1u);

  // A second recording of the same operation publishes nothing and leaves no temporary file.
  auto second = record();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "operation_process_journal_publish_failed");
  for (const auto& entry : fs::directory_iterator(journal().parent_path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".partial-")) << entry.path();
  }
}

TEST_F(OperationProcessRecordTest, RefusalsWriteNothing) {
  auto folder_executable = record(support_);
  ASSERT_FALSE(folder_executable);
  EXPECT_EQ(folder_executable.error().text(), "operation_process_executable_invalid");
  EXPECT_EQ(record(support_ / "missing").error().text(), "operation_process_executable_invalid");

  const fs::path elsewhere = jobs() / "other-name";
  fs::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  auto mismatch = record_operation_process(db_, support_, handle_, chat_id_, static_cast<std::uint32_t>(::getpid()),
                                           QUILLORY_COORDINATOR_STANDIN, elsewhere);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text(), "operation_process_job_root_invalid");

  {
    auto connection = local_state::open_local_state_db(db_);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(local_state::request_director_operation_cancel(*connection, chat_id_, operation_id_));
  }
  EXPECT_EQ(record().error().text(), "local_director_cancelled");  // the row is no longer pending
  handle_.operation->control->stop = true;
  EXPECT_EQ(record().error().text(), "local_director_cancelled");
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(hooks(), 0u);
}

TEST_F(OperationProcessRecordTest, AFailedTurnEndsItsCoordinatorAndReapsItsJournalledOperation) {
  // The stand-in as the coordinator, its bundle beside the scenario that names what it does.
  const fs::path bundle = support_ / "bundle" / "coordinator.mjs";
  fs::create_directories(bundle.parent_path());
  std::ofstream(bundle) << "// bundle\n";
  std::ofstream(bundle.parent_path() / "scenario") << "grandchild_hang\n";
  platform::ChildSpec spec;
  spec.program = QUILLORY_COORDINATOR_STANDIN;
  spec.arguments = {bundle.string()};
  spec.environment = std::vector<std::string>{};
  auto started = spawn_coordinator_child(spec, std::string(QUILLORY_COORDINATOR_STANDIN));
  ASSERT_TRUE(started) << started.error().text();
  const std::uint32_t pid = started->process.pid();
  DirectorLifecycle lifecycle;
  {
    std::lock_guard guard(lifecycle.mutex);
    lifecycle.state.children[pid] = build_director_child(std::move(started->process));
  }
  pid_t grandchild = 0;
  for (int i = 0; i < 500 && grandchild == 0; ++i) {
    const std::string text = test_support::read_text(bundle.parent_path() / "grandchild.pid");
    if (!text.empty()) grandchild = std::stoi(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(grandchild, 0);
  ASSERT_TRUE(record_operation_process(db_, support_, handle_, chat_id_, pid, QUILLORY_COORDINATOR_STANDIN, job_root_));

  EXPECT_EQ(fail_turn_coordinator(lifecycle, pid, db_, support_, job_root_, "local_director_response_incomplete"),
            "local_director_response_incomplete");
  // Ended (a zombie until whoever inherited it reaps it).
  const std::string stat = test_support::read_text(fs::path("/proc") / std::to_string(grandchild) / "stat");
  EXPECT_TRUE(stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z") << stat;
  EXPECT_TRUE(lifecycle_has_no_children(lifecycle));
  EXPECT_FALSE(fs::exists(job_root_));
  EXPECT_FALSE(fs::exists(journal()));

  // The child is no longer registered when its operation's processes should be reaped.
  EXPECT_EQ(fail_turn_coordinator(lifecycle, pid, db_, support_, job_root_, "E"),
            "E:local_director_process_ownership_missing");
  EXPECT_EQ(fail_turn_coordinator(lifecycle, pid, db_, support_, std::nullopt, "E"), "E");
}

}  // namespace
}  // namespace quillory::director
