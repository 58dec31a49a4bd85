#pragma once
// A real project folder per test, held open as a ProjectRoot, with a fake clock installed so
// retry schedules run instantly, and small by-path helpers to lay out and inspect files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "path_policy/project_root.h"
#include "platform/clock.h"
#include "platform/fault_seam.h"
#include "platform/file_ops.h"
#include "support/mkdtemp_folder.h"

namespace quillory::path_policy::primitives_testing {

namespace fs = std::filesystem;

inline std::string error_of(const auto& result) { return result ? std::string("<ok>") : result.error().text(); }

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class PrimitivesFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = test_support::make_temp_folder("quillory-prim-");
    ASSERT_FALSE(base_.empty());
    fs::create_directory(project_path());
    auto opened = open_project_root(project_path().string());
    ASSERT_TRUE(opened) << opened.error().text();
    root_.emplace(std::move(*opened));
  }

  void TearDown() override {
    platform::clear_faults();
    root_.reset();
    test_support::remove_temp_folder(base_);
  }

  const ProjectRoot& root() const { return *root_; }
  fs::path project_path() const { return base_ / "project"; }
  fs::path at(std::string_view relative) const { return project_path() / relative; }

  void write_file(std::string_view relative, std::string_view text) const {
    fs::create_directories(at(relative).parent_path());
    std::ofstream(at(relative), std::ios::binary | std::ios::trunc) << text;
  }
  std::string read_file(std::string_view relative) const {
    std::ifstream in(at(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> names_in(std::string_view relative) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(at(relative))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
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
  static std::uint32_t mode_of(const fs::path& path) {
    return static_cast<std::uint32_t>(fs::symlink_status(path).permissions()) & 07777;
  }

  platform::FakeClock clock_;
  platform::ScopedClockOverride clock_override_{clock_};
  fs::path base_;
  std::optional<ProjectRoot> root_;
};

}  // namespace quillory::path_policy::primitives_testing
