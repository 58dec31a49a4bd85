#pragma once
// A real temp folder per test with a game folder opened as a project root, and small helpers
// that lay out and read files by path beside the code under test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "path_policy/project_root.h"
#include "platform/fault_seam.h"
#include "support/mkdtemp_folder.h"

namespace quillory::director::testing {

namespace fs = std::filesystem;

inline std::string error_of(const auto& result) { return result ? std::string("<ok>") : result.error().text(); }

class DirectorFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = test_support::make_temp_folder("quillory-director-");
    ASSERT_FALSE(base_.empty());
    fs::create_directory(game_path());
    auto opened = path_policy::open_project_root(game_path().string());
    ASSERT_TRUE(opened) << opened.error().text();
    game_.emplace(std::move(*opened));
  }

  void TearDown() override {
    platform::clear_faults();
    game_.reset();
    test_support::remove_temp_folder(base_);
  }

  const path_policy::ProjectRoot& game() const { return *game_; }
  fs::path base() const { return base_; }
  fs::path game_path() const { return base_ / "game"; }

  static void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static fs::perms permissions_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

 private:
  fs::path base_;
  std::optional<path_policy::ProjectRoot> game_;
};

}  // namespace quillory::director::testing
