#pragma once
// A real folder per test with a project folder inside it held open as a root, a fake clock so
// retry schedules run instantly, and by-path helpers to lay out, link, re-own and inspect
// entries beside the code under test.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "path_policy/project_root.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "project_folder_fixture.h"
#include "support/file_owner.h"

namespace quillory::path_policy::bind_testing {

namespace fs = std::filesystem;
using folder_testing::error_of;
using folder_testing::system_text;

// A user id that is not the test's own.
inline constexpr std::uint32_t other_uid = 54321;

class BindFolder : public folder_testing::ProjectFolder {
 protected:
  BindFolder() : ProjectFolder("quillory-bind-", /*canonical=*/true) {}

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
};

}  // namespace quillory::path_policy::bind_testing
