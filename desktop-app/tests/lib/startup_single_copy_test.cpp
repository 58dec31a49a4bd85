// Two real copies of the desktop program: whoever holds the single-instance lock is the first
// copy, and a later start that cannot hand its arguments over never runs the start-up (the
// first copy's staged attachment and running turn survive it); it tells the user and ends. A
// first copy asked to end by a signal runs its ordinary exit.

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "director/private_folders.h"
#include "framework/process_support.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/director_operations.h"
#include "local_state/ids.h"
#include "program_folders.h"
#include "startup_x11.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::kIdentifier;
using testing::kProgram;

using test_support::read_text;
using test_support::wait_for_text;

struct Ended {
  std::optional<int> exit_code;
  std::string output;  // standard output and standard error together
};

class SingleCopyTest : public testing::ProgramFolderTest {
 protected:
  void SetUp() override {
    make_program_folders("quillory-single-copy-");
  }
  void TearDown() override {
    if (first_pid_ > 0) ::kill(first_pid_, SIGCONT);
    if (first_) first_->kill();
    remove_program_folders();
  }

  fs::path guard_folder() const { return root_ / "runtime" / kIdentifier; }
  fs::path db_path() const { return app_folder() / "local-state-v1.sqlite3"; }

  // A later start run to its end (at most `limit`), its standard error folded into the output.
  Ended run_second(const std::vector<std::string>& arguments, bool with_display,
                   std::chrono::milliseconds limit = 30s, const std::string& close_dialog = "") {
    std::vector<std::string> argv = {"/usr/bin/env"};
    if (!with_display) argv.insert(argv.end(), {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
    argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", kProgram});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto child = framework::testing::ChildProcess::start(argv, environment());
    if (!child) return {};
    std::thread closer;
    if (!close_dialog.empty()) {
      closer = std::thread([this, close_dialog] { dialog_closed_ = testing::close_window_when_shown(display_, close_dialog, 0); });
    }
    Ended ended;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = child->read_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
      if (!line) break;
      ended.output += *line + "\n";
    }
    ended.exit_code = child->wait(1s);
    if (!ended.exit_code) child->kill();
    if (closer.joinable()) closer.join();
    return ended;
  }

  // The first copy, up to the end of its set-up, with a staged attachment and a running turn.
  void start_first_copy() {
    first_ = framework::testing::ChildProcess::start({kProgram}, environment(), true);
    ASSERT_NE(first_, nullptr);
    ASSERT_TRUE(wait_for_text(log_file(), "startup_phase:setup_returned:")) << read_text(log_file());
    auto record = nlohmann::json::parse(read_text(app_folder() / "session-running-v1.json"), nullptr, false);
    ASSERT_TRUE(record.is_object() && record.contains("pid")) << record.dump();
    first_pid_ = record["pid"].get<int>();

    staged_file_ = app_folder() / std::string(director::attachment_staging_folder_name) / "turn-1" / "sketch.png";
    fs::create_directories(staged_file_.parent_path());
    std::ofstream(staged_file_) << "png";
    auto connection = local_state::open_local_state_db(db_path());
    ASSERT_TRUE(connection) << connection.error().text();
    auto chat = local_state::insert_chat_row(*connection, "A game", (root_ / "game").string(),
                                             path_policy::FilesystemIdentity::unix_variant(0x42, 7), std::nullopt);
    ASSERT_TRUE(chat) << chat.error().text();
    chat_id_ = chat->id;
    operation_id_ = local_state::new_director_operation_id();
    auto started = local_state::record_director_turn_start(*connection, chat_id_, operation_id_, "make a game", {},
                                                           local_state::DirectorTurnKind::build);
    ASSERT_TRUE(started) << started.error().text();
  }

  // The first copy's work is as it left it.
  void expect_first_copy_work_kept() {
    EXPECT_TRUE(fs::exists(staged_file_));
    auto connection = local_state::open_local_state_db(db_path());
    ASSERT_TRUE(connection) << connection.error().text();
    auto state = local_state::read_director_operation_state(*connection, chat_id_, operation_id_);
    ASSERT_TRUE(state && *state) << (state ? "no row" : state.error().text());
    EXPECT_EQ(**state, local_state::DirectorOperationState::pending);
  }

  std::string display_;
  std::unique_ptr<framework::testing::ChildProcess> first_;
  int first_pid_ = 0;
  fs::path staged_file_;
  std::string chat_id_;
  std::string operation_id_;
  bool dialog_closed_ = false;
};

constexpr std::string_view kRefusedLine = "dialog:Quillory is already running:Quillory is already running, but it is not answering.";

TEST_F(SingleCopyTest, AHeldLockWithoutAListenerGivesTheMessageWithinTheDeadlineAndTouchesNothing) {
  fs::create_directories(guard_folder());
  fs::permissions(guard_folder(), fs::perms::owner_all, fs::perm_options::replace);
  int held = ::open((guard_folder() / "single-instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto started = std::chrono::steady_clock::now();
  Ended ended = run_second({}, false, 20s);
  ::close(held);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(ended.exit_code, 1) << ended.output;
  EXPECT_NE(ended.output.find(kRefusedLine), std::string::npos) << ended.output;
  EXPECT_NE(ended.output.find("single_copy_refused:"), std::string::npos) << ended.output;
  EXPECT_FALSE(fs::exists(app_folder()));
}

TEST_F(SingleCopyTest, AFolderPlantedAtTheLockPathIsReportedAndNothingStarts) {
  fs::create_directories(guard_folder() / "single-instance.lock");
  fs::permissions(guard_folder(), fs::perms::owner_all, fs::perm_options::replace);
  Ended ended = run_second({}, false);
  EXPECT_EQ(ended.exit_code, 1) << ended.output;
  EXPECT_NE(ended.output.find("single_copy_refused:single_instance_lock_failed:"), std::string::npos) << ended.output;
  EXPECT_NE(ended.output.find("dialog:Quillory could not start:Quillory could not make sure that only one copy"),
            std::string::npos)
      << ended.output;
  EXPECT_TRUE(fs::is_directory(guard_folder() / "single-instance.lock"));
  EXPECT_FALSE(fs::exists(app_folder()));
}

TEST_F(SingleCopyTest, ALaterStartThatCannotHandOverLeavesTheFirstCopysWorkAlone) {
  display_ = display();
  if (display_.empty()) GTEST_SKIP() << "no X server for this test";
  start_first_copy();
  if (HasFatalFailure()) return;

  {
    SCOPED_TRACE("arguments over the hand-over limit are cut, and the first copy takes the rest");
    std::vector<std::string> big(10, std::string(120'000, 'a'));
    Ended ended = run_second(big, false);
    EXPECT_EQ(ended.exit_code, 0) << ended.output.substr(0, 2000);
    EXPECT_NE(ended.output.find("single_instance_arguments_dropped:"), std::string::npos) << ended.output.substr(0, 2000);
    expect_first_copy_work_kept();
  }
  {
    SCOPED_TRACE("the first copy frozen: the later start shows its message and ends");
    ASSERT_EQ(::kill(first_pid_, SIGSTOP), 0);
    Ended ended = run_second({"quillory://research/abc"}, true, 60s, "Quillory is already running");
    ASSERT_EQ(::kill(first_pid_, SIGCONT), 0);
    EXPECT_TRUE(dialog_closed_);
    EXPECT_EQ(ended.exit_code, 1) << ended.output;
    EXPECT_NE(ended.output.find("single_copy_refused:single_instance_handoff_failed:"), std::string::npos)
        << ended.output;
    EXPECT_EQ(ended.output.find("startup_phase:"), std::string::npos) << ended.output;
    expect_first_copy_work_kept();
  }
  {
    SCOPED_TRACE("a folder planted at the socket path is refused, never followed");
    fs::remove(guard_folder() / "single-instance.sock");
    fs::create_directory(guard_folder() / "single-instance.sock");
    Ended ended = run_second({}, false);
    EXPECT_EQ(ended.exit_code, 1) << ended.output;
    EXPECT_NE(ended.output.find("single_copy_refused:single_instance_socket_path_refused:directory"),
              std::string::npos)
        << ended.output;
    EXPECT_NE(ended.output.find(kRefusedLine), std::string::npos) << ended.output;
    expect_first_copy_work_kept();
  }
}

TEST_F(SingleCopyTest, TerminationSignalsRunTheOrdinaryExitAndEndTheSession) {
  display_ = display();
  if (display_.empty()) GTEST_SKIP() << "no X server for this test";
  for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGHUP, "SIGHUP"}, std::pair{SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    fs::remove_all(app_folder());
    first_ = framework::testing::ChildProcess::start({kProgram}, environment(), true);
    ASSERT_NE(first_, nullptr);
    ASSERT_TRUE(wait_for_text(log_file(), "startup_phase:main_page_finished:")) << read_text(log_file());
    auto record = nlohmann::json::parse(read_text(app_folder() / "session-running-v1.json"), nullptr, false);
    ASSERT_TRUE(record.is_object() && record.contains("pid")) << record.dump();
    ASSERT_EQ(::kill(record["pid"].get<int>(), number), 0);
    EXPECT_EQ(first_->wait(30s), 0);
    first_.reset();
    const std::string log = read_text(log_file());
    for (const std::string& marker : {"app_signal_received:" + std::string(name), std::string("app_exit_started"),
                                     std::string("app_exit_step:end_app_session_record"), std::string("app_exit_finished")}) {
      EXPECT_NE(log.find(marker), std::string::npos) << marker << "\n" << log;
    }
    EXPECT_FALSE(fs::exists(app_folder() / "session-running-v1.json"));
  }
}

}  // namespace
}  // namespace quillory::lib
