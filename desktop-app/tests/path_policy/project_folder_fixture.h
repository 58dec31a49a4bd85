#pragma once
// The common ground of the path-policy fixtures: a fresh folder per test with a "project" folder
// inside it held open as a ProjectRoot, and by-path helpers to lay out and inspect files.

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
#include <utility>
#include <vector>

#include "path_policy/project_root.h"
#include "platform/fault_seam.h"
#include "platform/system_error.h"
#include "support/mkdtemp_folder.h"

namespace quillory::path_policy::folder_testing {

namespace fs = std::filesystem;

inline std::string error_of(const auto& result) { return result ? std::string("<ok>") : result.error().text(); }

// The text a system error code reads as, for comparing with failure texts.
inline std::string system_text(int code) { return platform::SystemError{code}.text(); }

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ProjectFolder : public ::testing::Test {
 protected:
  // `prefix` names the temp folder; `canonical` resolves it first, for tests that compare the
  // root's recorded path with paths built from the folder.
  explicit ProjectFolder(std::string prefix, bool canonical = false)
      : prefix_(std::move(prefix)), canonical_(canonical) {}

  void SetUp() override {
    base_ = test_support::make_temp_folder(prefix_);
    ASSERT_FALSE(base_.empty());
    if (canonical_) base_ = fs::canonical(base_);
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

 public:
  static void write_path(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  void write_file(std::string_view relative, std::string_view text) const { write_path(at(relative), text); }
  static std::string read_path(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string read_file(std::string_view relative) const { return read_path(at(relative)); }

  // The names in a folder, sorted.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::uint32_t mode_of(const fs::path& path) {
    return static_cast<std::uint32_t>(fs::symlink_status(path).permissions()) & 07777;
  }

 protected:
  fs::path base_;
  std::optional<ProjectRoot> root_;

 private:
  std::string prefix_;
  bool canonical_;
};

}  // namespace quillory::path_policy::folder_testing
