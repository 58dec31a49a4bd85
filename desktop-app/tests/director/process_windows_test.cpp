// The windows of one process, found by their _NET_WM_PID on a private X server, and the project
// scan as the director runs it.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "director/small_utilities.h"
#include "framework/process_support.h"
#include "native/compatibility_scan.h"
#include "platform/process.h"
#include "support/child_process.h"
#include "support/mkdtemp_folder.h"

namespace quillory::director {
namespace {

// Points this process at `display` as an X11 session for the test's length.
class X11Session {
 public:
  explicit X11Session(const std::string& display) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
      saved_.emplace_back(name, platform::environment_value(name));
      (void)platform::remove_environment_value(name);
    }
    (void)platform::set_environment_value("DISPLAY", display);
  }
  ~X11Session() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        (void)platform::set_environment_value(name, *value);
      } else {
        (void)platform::remove_environment_value(name);
      }
    }
  }
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::vector<platform::WindowHandle> windows_of(platform::DesktopWindows& desktop, std::uint32_t pid) {
  ProcessWindowCollector collector{pid, {}};
  desktop.enumerate_top_level_windows(
      [&](platform::WindowHandle window) { return collect_process_windows(desktop, window, collector); });
  return collector.windows;
}

TEST(ProcessWindows, AChildsWindowIsFoundByItsProcessId) {
  std::string why;
  const std::optional<std::string> display = framework::testing::private_display(&why);
  if (!display) GTEST_SKIP() << why;
  X11Session session(*display);
  auto desktop = platform::open_desktop_windows();
  auto child = test_support::ChildProcess::spawn(QUILLORY_X11_WINDOW_CHILD, {}, {"DISPLAY=" + *display});
  ASSERT_GT(child.pid(), 0);
  const auto pid = static_cast<std::uint32_t>(child.pid());

  std::vector<platform::WindowHandle> found;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (found.empty() && std::chrono::steady_clock::now() < deadline) {
    found = windows_of(*desktop, pid);
    if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(desktop->window_process_id(found.front()), pid);
  EXPECT_TRUE(windows_of(*desktop, pid + 100000).empty());

  // A window whose process is gone is no longer found.
  child.kill_hard();
  (void)child.wait();
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() < deadline) {
    gone = windows_of(*desktop, pid).empty();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(ProcessWindows, WithoutADisplayNothingIsEnumerated) {
  X11Session session("");
  auto desktop = platform::open_desktop_windows();
  EXPECT_TRUE(windows_of(*desktop, 1).empty());
  EXPECT_EQ(desktop->client_area_on_screen(1), std::nullopt);
}

TEST(ProjectScanForDirector, AnswersThatNoScannerIsBuilt) {
  const auto folder = test_support::make_temp_folder("quillory-director-scan-");
  ASSERT_FALSE(folder.empty());
  auto root = path_policy::open_project_root(folder.string());
  ASSERT_TRUE(root) << root.error().text();
  auto scan = scan_project_for_director(*root);
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().text(), native::kCompatibilityScanNotBuilt);
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::director
