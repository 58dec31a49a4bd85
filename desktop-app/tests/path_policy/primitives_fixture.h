#pragma once
// A real project folder per test, held open as a ProjectRoot, with a fake clock installed so
// retry schedules run instantly, and small by-path helpers to lay out and inspect files.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_ops.h"
#include "project_folder_fixture.h"

namespace quillory::path_policy::primitives_testing {

namespace fs = std::filesystem;
using folder_testing::bytes_of;
using folder_testing::error_of;
using folder_testing::system_text;

class PrimitivesFolder : public folder_testing::ProjectFolder {
 protected:
  PrimitivesFolder() : ProjectFolder("quillory-prim-") {}

  // The names in a folder beneath the root, sorted.
  std::vector<std::string> names_in(std::string_view relative) const { return ProjectFolder::names_in(at(relative)); }
  // A descriptor of a folder beneath the root (or of the root itself for "").
  platform::UniqueFd open_folder(std::string_view relative) const {
    auto dir = platform::open_absolute_directory(at(relative).string());
    EXPECT_TRUE(dir.has_value());
    return dir ? std::move(*dir) : platform::UniqueFd();
  }
  // An entry beneath a folder descriptor opened as itself (path-only, never followed).
  static platform::UniqueFd open_entry(int folder, std::string_view name) {
    platform::OpenOptions options;
    options.access = platform::Access::path_only;
    auto entry = platform::open_beneath(folder, name, options);
    EXPECT_TRUE(entry.has_value()) << name;
    return entry ? std::move(*entry) : platform::UniqueFd();
  }

  platform::FakeClock clock_;
  platform::ScopedClockOverride clock_override_{clock_};
};

}  // namespace quillory::path_policy::primitives_testing
