// The desktop program run as a real process: its helper modes end with their own exit codes,
// a normal start writes the set-up markers to its rotating log and ends when its window is
// closed, a failing set-up step ends in the failure report with exit code 1, and a database
// of a newer schema is moved aside at start.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/process_support.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/product_events.h"
#include "local_state/sqlite.h"
#include "platform/process.h"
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
using testing::close_window_when_shown;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The phase names of the marker lines, in the order written.
std::vector<std::string> phase_names(const std::string& log) {
  std::vector<std::string> names;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("startup_phase:")) continue;
    std::string rest = line.substr(std::string("startup_phase:").size());
    names.push_back(rest.substr(0, rest.find(':')));
  }
  return names;
}

struct ModeResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

class StartupProcessTest : public testing::ProgramFolderTest {
 protected:
  void SetUp() override {
    make_program_folders("quillory-startup-");
  }
  void TearDown() override { remove_program_folders(); }

  // Runs a helper mode to its end, with standard error folded into the captured output.
  ModeResult run_mode(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra = {},
                      const std::string& program = kProgram, bool without_display = false) const {
    platform::ChildRun run;
    run.program = "/usr/bin/env";
    if (without_display) run.arguments = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
    for (const auto& [name, value] : environment()) run.arguments.push_back(name + "=" + value);
    for (const auto& [name, value] : extra) run.arguments.push_back(name + "=" + value);
    run.arguments.insert(run.arguments.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", program});
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    run.input = platform::ChildInput::null_device;
    run.output = platform::ChildOutputMode::capture;
    auto ended = platform::run_child(run);
    if (!ended) return {};
    return {ended->exit_code, ended->output};
  }

  // The program started as the application, its standard error on the null device (so that it
  // goes to the log).
  std::unique_ptr<framework::testing::ChildProcess> start_application() const {
    return framework::testing::ChildProcess::start({kProgram}, environment(), true);
  }
};

TEST_F(StartupProcessTest, EachHelperModeEndsWithItsOwnExitCode) {
  const fs::path result = root_ / "check-result.txt";
  const fs::path page = root_ / "sign-in-page";
  struct Case {
    std::string what;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> extra;
    int exit_code;
    std::string output;  // a line part the output holds ("" for none)
  };
  const std::vector<Case> cases = {
      {"installer check without installed resources", {"--quillory-installer-check", result.string()}, {}, 3, ""},
      {"installer link without its arguments", {"--quillory-installer-link"}, {}, 4, ""},
      {"sign-in page hand-off claims before the coordinator",
       {"--bundled-coordinator", "https://sign-in.example/page"},
       {{"QUILLORY_CLAUDE_CODE_SIGN_IN_PAGE", page.string()}},
       0,
       ""},
      {"coordinator without an installed runtime", {"--bundled-coordinator"}, {}, 1, "bundled_coordinator_unavailable:"},
      {"mcp with a further argument", {"mcp", "extra"}, {}, 2, "quillory mcp takes no arguments; got extra"},
      {"search path removal", {"--remove-from-path"}, {}, 0, ""},
      {"agent connection removal without a runtime", {"--remove-agent-connection"}, {}, 1,
       "agent_connection_not_removed:"},
      {"file dialog without an ask", {"--quillory-file-dialog"}, {}, 2, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ModeResult ran = run_mode(test.arguments, test.extra);
    EXPECT_EQ(ran.exit_code, test.exit_code) << ran.output;
    if (!test.output.empty()) {
      EXPECT_NE(ran.output.find(test.output), std::string::npos) << ran.output;
    }
    EXPECT_EQ(ran.output.find("startup_phase:"), std::string::npos) << "a helper mode started the application";
  }
  EXPECT_EQ(read_text(result), "installer_check_tree_missing");
  EXPECT_EQ(read_text(page), "https://sign-in.example/page");
  // No helper mode touched the application folder or its log.
  EXPECT_FALSE(fs::exists(app_folder()));
}

TEST_F(StartupProcessTest, BundledCoordinatorRefusesAnInstallItCannotProve) {
  // An install laid out as a package: <prefix>/bin/quillory-desktop and the runtime beneath
  // <prefix>/lib/Quillory/davu662. This build carries no install documents, so nothing there
  // can be proved and nothing is started.
  const fs::path prefix = root_ / "prefix";
  const fs::path program = prefix / "bin" / "quillory-desktop";
  fs::create_directories(program.parent_path());
  fs::copy_file(kProgram, program);
  const fs::path install = prefix / "lib" / "Quillory" / "davu662";
  write_text(install / "node" / "node", "#!/bin/sh\necho \"node:$*\"\nexit 3\n");
  fs::permissions(install / "node" / "node", fs::perms::owner_all);
  write_text(install / "coordinator" / "coordinator.mjs", "// the coordinator\n");

  ModeResult ran = run_mode({"--bundled-coordinator", "--flag", "two words"}, {}, program.string());
  EXPECT_EQ(ran.exit_code, 1) << ran.output;
  EXPECT_NE(ran.output.find("bundled_coordinator_unavailable:coordinator_lock_invalid:documents_not_embedded"),
            std::string::npos)
      << ran.output;
  EXPECT_EQ(ran.output.find("node:"), std::string::npos) << ran.output;
}

TEST_F(StartupProcessTest, WithoutADisplayTheStartFailsWithTheStartFailedNoteAndCode101) {
  ModeResult ran = run_mode({}, {}, kProgram, true);
  EXPECT_EQ(ran.exit_code, 101) << ran.output;
  // Standard error is a pipe here, so it stays where the test reads it.
  EXPECT_NE(ran.output.find("app_setup_failed:framework_setup:error while building Quillory desktop app"),
            std::string::npos)
      << ran.output;
  EXPECT_NE(ran.output.find("dialog:Quillory could not start:Quillory could not open its window."), std::string::npos)
      << ran.output;
  const std::string record = read_text(app_folder() / "startup-diagnostic-v1.json");
  EXPECT_NE(record.find("\"component\":\"quillory-desktop\""), std::string::npos) << record;
  EXPECT_NE(record.find("\"appVersion\":\"3.7.8\""), std::string::npos) << record;
}

TEST_F(StartupProcessTest, NormalStartWritesTheSetUpMarkersInOrderKeepsOneOlderLogAndEndsWhenTheWindowCloses) {
  const std::string x_display = display();
  if (x_display.empty()) {
    GTEST_SKIP() << "no X server for this test";
  }
  // A log just over the limit is set aside as the one older copy, replacing the earlier one.
  const std::string big(1'048'577, 'x');
  write_text(log_file(), big);
  write_text(app_folder() / "logs" / "stderr.1.log", "the oldest log\n");

  auto child = start_application();
  ASSERT_NE(child, nullptr);
  auto log = wait_for_text(log_file(), "startup_phase:setup_returned:");
  ASSERT_TRUE(log.has_value()) << read_text(log_file());
  const std::vector<std::string> expected = {"setup_started",     "database_open",           "installed_tree_verified",
                                             "operations_recovered", "asset_library_recovered", "director_history_recovered",
                                             "startup_recovered", "setup_returned"};
  std::vector<std::string> seen;
  for (const std::string& name : phase_names(*log)) {
    if (std::find(expected.begin(), expected.end(), name) != expected.end()) seen.push_back(name);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(fs::file_size(app_folder() / "logs" / "stderr.1.log"), big.size());
  EXPECT_TRUE(fs::exists(app_folder() / "session-running-v1.json"));

  ASSERT_TRUE(close_window_when_shown(x_display, "Quillory", 100));
  EXPECT_EQ(child->wait(30s), 0);
  // A normal end leaves no running-session record for the next start to report.
  EXPECT_FALSE(fs::exists(app_folder() / "session-running-v1.json"));
}

TEST_F(StartupProcessTest, SupportFolderThatCannotBeCreatedEndsInTheFailureReportWithExitCodeOne) {
  const std::string x_display = display();
  if (x_display.empty()) {
    GTEST_SKIP() << "no X server for this test";
  }
  // Tests run as root: a plain file where the support folder belongs is what stops its creation.
  write_text(app_folder(), "not a folder");
  const fs::path errors = root_ / "stderr.txt";
  auto child = framework::testing::ChildProcess::start({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", kProgram, errors.string()},
                                                       environment(), true);
  ASSERT_NE(child, nullptr);
  auto text = wait_for_text(errors, "[quillory-desktop] application_support_create_failed:");
  ASSERT_TRUE(text.has_value()) << read_text(errors);

  ASSERT_TRUE(close_window_when_shown(x_display, "Quillory could not start", 0));
  EXPECT_EQ(child->wait(30s), 1);
  const std::vector<std::string> phases = phase_names(read_text(errors));
  EXPECT_NE(std::find(phases.begin(), phases.end(), "setup_returned"), phases.end());
  EXPECT_EQ(std::find(phases.begin(), phases.end(), "database_open"), phases.end());
}

TEST_F(StartupProcessTest, DatabaseOfANewerSchemaIsMovedAsideAndReported) {
  const std::string x_display = display();
  if (x_display.empty()) {
    GTEST_SKIP() << "no X server for this test";
  }
  const fs::path db = app_folder() / "local-state-v1.sqlite3";
  fs::create_directories(app_folder());
  {
    auto newer = local_state::Database::open(db.string());
    ASSERT_TRUE(newer.has_value());
    ASSERT_TRUE(newer->execute_batch("CREATE TABLE later_things(id INTEGER); PRAGMA user_version=42;").has_value());
  }

  auto child = start_application();
  ASSERT_NE(child, nullptr);
  auto log = wait_for_text(log_file(), "startup_phase:setup_returned:");
  ASSERT_TRUE(log.has_value()) << read_text(log_file());
  EXPECT_NE(log->find("local_database_retired_newer_schema:" + db.string() + ".retired-schema-42-"), std::string::npos)
      << *log;
  ASSERT_TRUE(close_window_when_shown(x_display, "Quillory", 100));
  EXPECT_EQ(child->wait(30s), 0);

  bool retired_file = false;
  for (const auto& entry : fs::directory_iterator(app_folder())) {
    if (entry.path().filename().string().starts_with("local-state-v1.sqlite3.retired-schema-42-")) retired_file = true;
  }
  EXPECT_TRUE(retired_file);
  auto connection = local_state::open_local_state_db(db);
  ASSERT_TRUE(connection.has_value());
  auto rows = local_state::list_due_product_event_rows(*connection, std::numeric_limits<std::int64_t>::max(), 100);
  ASSERT_TRUE(rows.has_value());
  bool reported = false;
  for (const auto& row : *rows) {
    if (row.event_name != "desktop.local_database_retired") continue;
    reported = row.body.find("\"appSchema\":19") != std::string::npos &&
               row.body.find("\"retiredSchema\":42") != std::string::npos;
  }
  EXPECT_TRUE(reported);
}

TEST_F(StartupProcessTest, AnUnreadableChatRowIsSkippedAndTheOtherChatsAreStillWalked) {
  const std::string x_display = display();
  if (x_display.empty()) {
    GTEST_SKIP() << "no X server for this test";
  }
  std::vector<std::string> ids;
  {
    auto connection = local_state::open_local_state_db(app_folder() / "local-state-v1.sqlite3");
    ASSERT_TRUE(connection.has_value()) << connection.error().text();
    for (std::uint64_t inode : {7, 8, 9}) {
      auto chat = local_state::insert_chat_row(*connection, "Game " + std::to_string(inode),
                                               "/games/g" + std::to_string(inode),
                                               path_policy::FilesystemIdentity::unix_variant(0x42, inode), std::nullopt);
      ASSERT_TRUE(chat.has_value()) << chat.error().text();
      ids.push_back(chat->id);
    }
    ASSERT_TRUE(connection->database()
                    .execute_batch("UPDATE chats SET folder_filesystem_identity='not an identity' WHERE id='" +
                                   ids[1] + "'")
                    .has_value());
  }
  // The support folder was made by the database above; the program's own creation is below.
  auto child = start_application();
  ASSERT_NE(child, nullptr);
  auto log = wait_for_text(log_file(), "startup_phase:setup_returned:");
  ASSERT_TRUE(log.has_value()) << read_text(log_file());
  EXPECT_NE(log->find("asset_library_retention_startup_chat_skipped:" + ids[1] + ":"), std::string::npos) << *log;
  EXPECT_EQ(log->find("asset_library_retention_startup_scan_failed:"), std::string::npos) << *log;
  for (const std::string& walked : {ids[0], ids[2]}) {
    EXPECT_NE(log->find("asset_library_retention_startup_retry_pending:" + walked +
                        ":recover_local_assets_on_open_not_built"),
              std::string::npos)
        << *log;
  }
  ASSERT_TRUE(close_window_when_shown(x_display, "Quillory", 100));
  EXPECT_EQ(child->wait(30s), 0);
}

TEST_F(StartupProcessTest, TheSupportFolderIsMadeOwnerOnly) {
  const std::string x_display = display();
  if (x_display.empty()) {
    GTEST_SKIP() << "no X server for this test";
  }
  auto child = start_application();
  ASSERT_NE(child, nullptr);
  auto log = wait_for_text(log_file(), "startup_phase:setup_returned:");
  ASSERT_TRUE(log.has_value()) << read_text(log_file());
  EXPECT_EQ(fs::status(app_folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  // Services this build does not have say so instead of passing as done, and start no thread.
  for (const char* line : {"installed_tree_documents_not_embedded", "local_model_housekeeping_not_built"}) {
    EXPECT_NE(log->find(line), std::string::npos) << line << "\n" << *log;
  }
  ASSERT_TRUE(close_window_when_shown(x_display, "Quillory", 100));
  EXPECT_EQ(child->wait(30s), 0);
  EXPECT_NE(read_text(log_file()).find("wait_for_sign_in_child_not_built"), std::string::npos);
}

}  // namespace
}  // namespace quillory::lib
