// The install layout and support root resolved from the user's data folders, the retry of
// transient refusals, and the small runtime helpers.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/install_paths.h"
#include "runtime/runtime_helpers.h"
#include "support/mkdtemp_folder.h"

namespace quillory::runtime {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class InstallPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_folder("quillory-install-paths-");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { test_support::remove_temp_folder(root_); }

  fs::path install_at(const fs::path& prefix, const std::string& name = "quillory-desktop") {
    fs::create_directories(prefix / "bin");
    std::ofstream(prefix / "bin" / name) << "program";
    return prefix / "bin" / name;
  }

  fs::path root_;
};

TEST_F(InstallPathsTest, UnsetVariablesFailBeforeAnyFileCall) {
  ScopedVariable data("XDG_DATA_HOME", std::nullopt);
  ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
  // The executable path does not exist: an unset variable must be the answer all the same.
  auto layout = resolve_install_layout_for("/nonexistent/bin/quillory-desktop", milliseconds{0});
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().text(), "windows_local_app_data_unavailable");
  auto support = resolve_support_root(milliseconds{0});
  ASSERT_FALSE(support);
  EXPECT_EQ(support.error().text(), "windows_roaming_app_data_unavailable");
}

TEST_F(InstallPathsTest, LayoutOfAPrefixDirectlyInTheDataFolder) {
  fs::create_directories(root_ / "data");
  fs::create_symlink(root_ / "data", root_ / "data-link");
  ScopedVariable data("XDG_DATA_HOME", (root_ / "data-link").string());
  const fs::path executable = install_at(root_ / "data" / "Quillory");
  auto layout = resolve_install_layout_for(executable.string(), milliseconds{0});
  ASSERT_TRUE(layout) << layout.error().text();
  EXPECT_EQ(layout->install_parent, root_ / "data");
  EXPECT_EQ(layout->installed_root, root_ / "data" / "Quillory");
  EXPECT_EQ(layout->installed_root_name, "Quillory");
  EXPECT_EQ(layout->main_executable, executable);
}

TEST_F(InstallPathsTest, LayoutRefusals) {
  fs::create_directories(root_ / "data");
  ScopedVariable data("XDG_DATA_HOME", (root_ / "data").string());
  struct Case {
    fs::path executable;
    std::string error;
  };
  const std::vector<Case> cases = {
      {install_at(root_ / "data" / "deep" / "Quillory"), "windows_nsis_install_parent_invalid"},
      {install_at(root_ / "data" / "Other", "Quillory-Desktop"), "windows_nsis_main_executable_invalid"},
      {root_ / "data" / "Missing" / "bin" / "quillory-desktop", "windows_nsis_main_executable_unavailable.os_2"},
  };
  for (const Case& c : cases) {
    auto layout = resolve_install_layout_for(c.executable.string(), milliseconds{0});
    ASSERT_FALSE(layout) << c.executable;
    EXPECT_EQ(layout.error().text(), c.error) << c.executable;
  }
}

TEST_F(InstallPathsTest, SupportRootResolvesLinksAndRefusesOtherEntries) {
  ScopedVariable config("XDG_CONFIG_HOME", root_.string());
  auto missing = resolve_support_root(milliseconds{0});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "windows_support_root_unavailable.os_2");

  std::ofstream(root_ / kSupportRootName) << "a file";
  auto file = resolve_support_root(milliseconds{0});
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text(), "windows_support_root_invalid");

  fs::remove(root_ / kSupportRootName);
  fs::create_directories(root_ / "elsewhere");
  fs::create_symlink(root_ / "elsewhere", root_ / kSupportRootName);
  auto linked = resolve_support_root(milliseconds{0});
  ASSERT_TRUE(linked) << linked.error().text();
  EXPECT_EQ(*linked, root_ / "elsewhere");
}

TEST(TransientRetry, ClearingRefusalPassesAndLastingOneFailsAtTheWindow) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  int calls = 0;
  auto cleared = retry_transient<std::string>(
      [&]() -> platform::SysResult<std::string> {
        ++calls;
        if (Clock::now() - start < milliseconds{300}) return std::unexpected(platform::SystemError{EBUSY});
        return std::string("ok");
      },
      milliseconds{10'000});
  ASSERT_TRUE(cleared);
  EXPECT_GT(calls, 3);

  const auto lasting_start = Clock::now();
  auto lasting = retry_transient<std::string>(
      [&]() -> platform::SysResult<std::string> { return std::unexpected(platform::SystemError{EACCES}); },
      milliseconds{200});
  ASSERT_FALSE(lasting);
  EXPECT_EQ(os_error_code_text(lasting.error()), "os_13");
  EXPECT_GE(Clock::now() - lasting_start, milliseconds{200});

  int once = 0;
  auto missing = retry_transient<std::string>(
      [&]() -> platform::SysResult<std::string> {
        ++once;
        return std::unexpected(platform::SystemError{ENOENT});
      },
      milliseconds{10'000});
  EXPECT_FALSE(missing);
  EXPECT_EQ(once, 1);
}

TEST(RuntimeHelpers, WorldKind) {
  EXPECT_EQ(parse_world_kind("2d").value(), WorldKind::two_d);
  EXPECT_EQ(parse_world_kind("3d").value(), WorldKind::three_d);
  for (std::string_view refused : {"", "2D", "3D", "2d ", " 3d", "4d"}) {
    auto kind = parse_world_kind(refused);
    ASSERT_FALSE(kind) << refused;
    EXPECT_EQ(kind.error().text(), "world_kind_unrecognised");
  }
}

TEST(RuntimeHelpers, OffscreenCursorPoint) {
  const std::vector<platform::ScreenRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
  struct Case {
    platform::ScreenRect client;
    std::optional<ScreenPoint> point;
  };
  const std::vector<Case> cases = {
      {{100, 100, 500, 400}, std::nullopt},            // on a monitor
      {{-400, 1079, 1, 1300}, std::nullopt},           // a single pixel overlaps
      {{-700, 200, -100, 600}, ScreenPoint{0, 400}},   // left of the leftmost monitor
      {{-700, 2000, -100, 2400}, ScreenPoint{0, 1079}},  // below and left: clamped into the corner
      {{5000, 100, 5200, 301}, ScreenPoint{3839, 200}},  // right of the right monitor
      {{-700, 200, -700, 600}, std::nullopt},          // zero width (minimised)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offscreen_cursor_point(c.client, monitors), c.point)
        << c.client.left << "," << c.client.top << "," << c.client.right << "," << c.client.bottom;
  }
  const std::vector<platform::ScreenRect> empty_monitor = {{0, 0, 0, 0}};
  EXPECT_EQ(offscreen_cursor_point({-700, 200, -100, 600}, empty_monitor), std::nullopt);
}

}  // namespace
}  // namespace quillory::runtime
