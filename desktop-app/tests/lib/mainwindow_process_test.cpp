// The main window as whole processes on a private X server: the desktop program opens its
// window with the embedded interface and, closed like a user closes it, runs its run events and
// exit work in order; a program built from the same start-up code answers commands called from
// its page through the dispatcher.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/process_support.h"
#include "program_folders.h"
#include "startup_x11.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::kProgram;
const std::string kTestHost = QUILLORY_MAINWINDOW_TEST_HOST;

using test_support::read_text;
using test_support::wait_for_text;
using testing::close_window_when_shown;

// The lines of `log` that are lifecycle markers of the main window and the exit, in order.
std::vector<std::string> lifecycle_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("app_exit") || line.starts_with("app_window_") ||
        line.starts_with("startup_phase:main_page_")) {
      lines.push_back(line.starts_with("startup_phase:") ? line.substr(0, line.find(':', 14)) : line);
    }
  }
  return lines;
}

class MainWindowProcess : public testing::ProgramFolderTest {
 protected:
  void SetUp() override {
    std::string why;
    auto found = framework::testing::private_display(&why);
    if (!found) GTEST_SKIP() << "no X server for this test: " << why;
    display_ = *found;
    make_program_folders("quillory-mainwindow-");
  }
  void TearDown() override { remove_program_folders(); }

  std::string display_;
};

TEST_F(MainWindowProcess, TheProgramShowsItsInterfaceAndEndsThroughItsExitWorkInOrder) {
  auto child = framework::testing::ChildProcess::start({kProgram}, environment(), true);
  ASSERT_NE(child, nullptr);
  const fs::path log_file = app_folder() / "logs" / "stderr.log";
  ASSERT_TRUE(wait_for_text(log_file, "startup_phase:main_page_finished:")) << read_text(log_file);
  EXPECT_TRUE(fs::exists(app_folder() / "session-running-v1.json"));

  ASSERT_TRUE(close_window_when_shown(display_, "Quillory", 100));
  EXPECT_EQ(child->wait(30s), 0);
  const std::vector<std::string> expected = {
      "startup_phase:main_page_started",
      "startup_phase:main_page_finished",
      "app_window_close_requested:main",
      "app_window_destroyed:main",
      "app_exit_requested",
      "app_exit_started",
      "app_exit_step:app_exiting",
      "app_exit_step:install_update_on_quit",
      "app_exit_step:flush_background_turn_event",
      "app_exit_step:record_app_closed",
      "app_exit_step:end_running_motion_jobs_at_exit",
      "app_exit_step:wait_for_sign_in_child",
      "app_exit_step:close_hosted_editor_on_quit",
      "app_exit_step:drain_director_at_exit",
      "app_exit_step:end_app_session_record",
      "app_exit_finished",
  };
  const std::string log = read_text(log_file);
  EXPECT_EQ(lifecycle_lines(log), expected) << log;
  // The session ended by the exit work: nothing for the next start to report.
  EXPECT_FALSE(fs::exists(app_folder() / "session-running-v1.json"));
}

TEST_F(MainWindowProcess, CommandsCalledFromThePageAreAnsweredThroughTheDispatcher) {
  const fs::path errors = root_ / "stderr.txt";
  auto child = framework::testing::ChildProcess::start(
      {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", kTestHost, errors.string()}, environment(), true);
  ASSERT_NE(child, nullptr);
  // The web process writes the page's console lines to its standard error.
  auto log = wait_for_text(errors, "mainwindow_report ");
  ASSERT_TRUE(log) << read_text(errors);
  const std::size_t at = log->find("mainwindow_report ") + 18;
  const std::string report = log->substr(at, log->find('\n', at) - at);
  const nlohmann::json answers = nlohmann::json::parse(report);

  const nlohmann::json& about = answers["about"]["ok"];
  ASSERT_TRUE(about.is_object()) << answers.dump();
  EXPECT_EQ(about["version"], "3.7.8");
  EXPECT_EQ(about["commit"].get<std::string>().size(), 40u);
  EXPECT_TRUE(about.contains("os"));
  EXPECT_EQ(answers["unknown"], (nlohmann::json{{"error", "Command no_such_command not found"}}));
  EXPECT_EQ(answers["unregistered"], (nlohmann::json{{"error", "Command godot_recent_projects not found"}}));
  EXPECT_EQ(answers["setPanel"], (nlohmann::json{{"ok", nullptr}}));
  EXPECT_EQ(answers["takePanel"], (nlohmann::json{{"ok", "assets"}}));
  EXPECT_EQ(answers["takeAgain"], (nlohmann::json{{"ok", nullptr}}));
  EXPECT_EQ(answers["badArgs"]["error"],
            "invalid args `checkId` for command `cancel_folder_check`: command cancel_folder_check missing required "
            "key checkId");

  ASSERT_TRUE(close_window_when_shown(display_, "Quillory", 100));
  EXPECT_EQ(child->wait(30s), 0);
  const std::string ended = read_text(errors);
  EXPECT_NE(ended.find("app_exit_finished\n"), std::string::npos) << ended;
}

TEST_F(MainWindowProcess, AHostilePageIsRefusedEveryWayAndTheProgramStillAnswers) {
  const fs::path errors = root_ / "stderr.txt";
  auto environment_with_page = environment();
  environment_with_page["QUILLORY_TEST_PAGE"] = "hostile.html";
  auto child = framework::testing::ChildProcess::start(
      {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", kTestHost, errors.string()}, environment_with_page, true);
  ASSERT_NE(child, nullptr);
  auto log = wait_for_text(errors, "hostile_report ");
  ASSERT_TRUE(log) << read_text(errors);
  const std::size_t at = log->find("hostile_report ") + 15;
  const nlohmann::json answers = nlohmann::json::parse(log->substr(at, log->find('\n', at) - at));

  auto error_of = [&](const char* name) {
    const nlohmann::json& answer = answers[name];
    return answer.contains("error") ? answer["error"].get<std::string>() : "no error: " + answer.dump();
  };
  const struct {
    const char* name;
    std::string error_start;
  } refused[] = {
      {"dialogWrongType", "invalid args `directory` for command `plugin:dialog|open`: invalid type: string"},
      {"dialogWrongFilter", "invalid args `extensions` for command `plugin:dialog|save`: invalid type: number"},
      {"commandWrongType", "invalid args `chatId` for command `set_pending_dock_panel`"},
      {"hugeNumber", "invalid args `x` for command `plugin:window|monitor_from_point`: number out of range"},
      {"negativeHugeNumber", "invalid args `y` for command `plugin:window|monitor_from_point`: number out of range"},
      {"wrongPathType", "invalid args `path` for command `plugin:path|basename`: invalid type: array"},
      {"nestedTooDeep", "ipc_message_invalid:nesting"},
  };
  for (const auto& item : refused) EXPECT_TRUE(error_of(item.name).starts_with(item.error_start)) << item.name << ": " << error_of(item.name);
  // Far too deep for any part of the way: refused somewhere, answered all the same.
  EXPECT_TRUE(answers["nestedFarTooDeep"].contains("error")) << answers["nestedFarTooDeep"].dump();

  EXPECT_TRUE(answers["nestedAtLimit"]["ok"].is_object()) << answers["nestedAtLimit"].dump();
  // A lone surrogate is replaced, not a reason to fail the call.
  EXPECT_EQ(answers["setLoneSurrogate"], (nlohmann::json{{"ok", nullptr}}));
  EXPECT_EQ(answers["takeReplaced"], (nlohmann::json{{"ok", "assets"}}));
  // Folders the page names are never listed: nothing was dropped.
  EXPECT_EQ(answers["foreignFolder"]["ok"], (nlohmann::json{{"files", nlohmann::json::array()}, {"leftOut", 0}}));
  // The page's world has no native channel to post a guessed key on.
  EXPECT_EQ(answers["channelInPage"], "undefined");
  EXPECT_FALSE(answers.contains("guessedKey")) << answers["guessedKey"].dump();
  // A setter planted on the page's prototypes sees nothing of any call.
  EXPECT_TRUE(answers["withPlantedSetter"]["ok"].is_object()) << answers["withPlantedSetter"].dump();
  EXPECT_TRUE(answers["bytesWithPlantedSetter"].contains("ok") || answers["bytesWithPlantedSetter"].contains("error"));
  EXPECT_EQ(answers["seenByPlantedSetter"], nlohmann::json::array());
  EXPECT_EQ(answers["stillAnswers"]["ok"]["version"], "3.7.8") << answers["stillAnswers"].dump();

  ASSERT_TRUE(close_window_when_shown(display_, "Quillory", 100));
  EXPECT_EQ(child->wait(30s), 0);
  EXPECT_NE(read_text(errors).find("app_exit_finished\n"), std::string::npos) << read_text(errors);
}

}  // namespace
}  // namespace quillory::lib
