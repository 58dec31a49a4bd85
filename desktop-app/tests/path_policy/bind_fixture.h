#pragma once
// A real folder per test with a project folder inside it held open as a root, a fake clock so
// retry schedules run instantly, and by-path helpers to lay out, link, re-own and inspect
// entries beside the code under test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "path_policy/project_root.h"
#include "platform/clock.h"
#include "platform/fault_seam.h"
#include "platform/file_ops.h"
#include "platform/system_error.h"
#include "support/file_owner.h"
#include "support/mkdtemp_folder.h"

namespace quillory::path_policy::bind_testing {

namespace fs = std::filesystem;

inline std::string error_of(const auto& result) { return result ? std::string("<ok>") : result.error().text(); }

inline std::string system_text(int code) { return platform::SystemError{code}.text(); }

// A user id that is not the test's own.
inline constexpr std::uint32_t other_uid = 54321;

class BindFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(test_support::make_temp_folder("quillory-bind-"));
    ASSERT_FALSE(base_.empty());
    fs::create_directory(project_path());
    reopen_root();
  }

  void TearDown() override {
    platform::clear_faults();
    root_.reset();
    test_support::remove_temp_folder(base_);
  }

  void reopen_root() {
    root_.reset();
    auto opened = open_project_root(project_path().string());
    ASSERT_TRUE(opened) << opened.error().text();
    root_.emplace(std::move(*opened));
  }

  const ProjectRoot& root() const { return *root_; }
  fs::path project_path() const { return base_ / "project"; }
  fs::path at(std::string_view relative) const { return project_path() / relative; }

  static void write_path(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  void write_file(std::string_view relative, std::string_view text) const { write_path(at(relative), text); }
  static std::string read_path(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::uint32_t mode_of(const fs::path& path) {
    return static_cast<std::uint32_t>(fs::symlink_status(path).permissions()) & 07777;
  }
  static void set_mode(const fs::path& path, std::uint32_t mode) {
    fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace | fs::perm_options::nofollow);
  }
  static bool exists_as_itself(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

  // The root's descriptor again with another recorded identity: a root whose folder changed.
  ProjectRoot root_with_identity(const ProjectRoot& of, FilesystemIdentity identity) const {
    auto duplicate = platform::duplicate_fd(of.handle());
    EXPECT_TRUE(duplicate.has_value());
    return ProjectRoot(std::move(*duplicate), identity, of.path());
  }

  platform::FakeClock clock_;
  platform::ScopedClockOverride clock_override_{clock_};
  fs::path base_;
  std::optional<ProjectRoot> root_;
};

}  // namespace quillory::path_policy::bind_testing
