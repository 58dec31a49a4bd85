// The desktop program on a private X server, started with fresh folders, answers the
// interface's first snapshot: the page leaves its cold-start placeholder for a screen of that
// snapshot instead of saying that starting did not work.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "framework/process_support.h"
#include "lib/interface_files.h"
#include "startup_x11.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgram = QUILLORY_DESKTOP_PROGRAM;

class StartupFirstScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_folder("quillory-first-screen-");
    ASSERT_FALSE(root_.empty());
    for (const char* folder : {"config", "data", "cache", "runtime"}) fs::create_directories(root_ / folder);
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override { test_support::remove_temp_folder(root_); }

  fs::path root_;
};

TEST_F(StartupFirstScreenTest, TheFirstSnapshotReplacesThePlaceholderWithAScreen) {
  std::string why;
  const auto x_display = framework::testing::private_display(&why);
  if (!x_display) GTEST_SKIP() << "no X server for this test: " << why;
  if (interface_file_table().entries.size() <= 1) GTEST_SKIP() << "the interface was not built before the program";

  // The page's console goes to the program's standard error, its log, where the start-up
  // marks are read.
  auto child = framework::testing::ChildProcess::start({kProgram},
                                                       {{"XDG_CONFIG_HOME", (root_ / "config").string()},
                                                        {"XDG_DATA_HOME", (root_ / "data").string()},
                                                        {"XDG_CACHE_HOME", (root_ / "cache").string()},
                                                        {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
                                                        {"QUILLORY_CONSOLE_TO_STDOUT", "1"}},
                                                       true);
  ASSERT_NE(child, nullptr);
  const fs::path log = root_ / "config" / "com.quillory.desktop" / "logs" / "stderr.log";
  const bool screen = test_support::wait_for_text(log, "quillory_startup_mark:first_screen:", 90s).has_value();
  const std::string text = test_support::read_text(log);
  EXPECT_TRUE(screen) << text;
  EXPECT_EQ(text.find("didn't work"), std::string::npos) << text;
  EXPECT_EQ(text.find("command_handler_panicked"), std::string::npos) << text;

  bool closed = false;
  for (const testing::FoundWindow& window : testing::find_windows_titled(*x_display, "Quillory")) {
    closed = testing::ask_window_to_close(*x_display, window.id) || closed;
  }
  if (!closed || !child->wait(30s)) child->kill();
}

}  // namespace
}  // namespace quillory::lib
