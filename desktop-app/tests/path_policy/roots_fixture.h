#pragma once
// A real folder per test (under the system temp folder) opened as a project root, with small
// helpers that lay out and inspect files by path, beside the code under test.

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
#include "platform/fault_seam.h"
#include "support/mkdtemp_folder.h"

namespace quillory::path_policy::testing {

namespace fs = std::filesystem;

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

inline std::string error_of(const auto& result) { return result ? std::string("<ok>") : result.error().text(); }

class RootsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = test_support::make_temp_folder("quillory-roots-");
    ASSERT_FALSE(base_.empty());
    fs::create_directory(project_path());
    fs::create_directory(outside_path());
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
  // A folder beside the project: nothing may ever be written or read there through the root.
  fs::path outside_path() const { return base_ / "outside"; }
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

 protected:
  fs::path base_;
  std::optional<ProjectRoot> root_;
};

}  // namespace quillory::path_policy::testing
