#pragma once
// A game folder and an application-support folder in a fresh temp folder, the real services of
// the modules above turn undo, and small file helpers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "account/report_labels.h"
#include "native/game_files.h"
#include "path_policy/project_root.h"
#include "support/mkdtemp_folder.h"
#include "turn_undo/services.h"

namespace quillory::turn_undo::testing {

namespace fs = std::filesystem;

inline TurnUndoServices real_services() {
  return {[](std::string_view path) { return native::is_game_project_file(path); },
          [](std::string_view path, const std::vector<ReportLabel>& reports) {
            return account::report_labels_for_path(path, reports);
          }};
}

class TurnUndoFolders : public ::testing::Test {
 public:
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 protected:
  void SetUp() override {
    base_ = test_support::make_temp_folder("quillory-turn-undo-");
    ASSERT_FALSE(base_.empty());
    fs::create_directories(game());
    fs::create_directories(support());
    auto opened = path_policy::open_project_root(game().string());
    ASSERT_TRUE(opened) << opened.error().text();
    root_.emplace(std::move(*opened));
  }
  void TearDown() override {
    root_.reset();
    test_support::remove_temp_folder(base_);
  }

  fs::path game() const { return base_ / "game"; }
  fs::path support() const { return base_ / "support"; }
  const path_policy::ProjectRoot& root() const { return *root_; }

  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  void put(const std::string& relative, const std::string& text) const { write(game() / relative, text); }
  std::string got(const std::string& relative) const { return read(game() / relative); }

  fs::path base_;
  std::optional<path_policy::ProjectRoot> root_;
};

}  // namespace quillory::turn_undo::testing
