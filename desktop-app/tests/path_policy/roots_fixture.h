#pragma once
// A real folder per test (under the system temp folder) opened as a project root, with small
// helpers that lay out and inspect files by path, beside the code under test.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "project_folder_fixture.h"

namespace quillory::path_policy::testing {

namespace fs = std::filesystem;
using folder_testing::bytes_of;
using folder_testing::error_of;
using folder_testing::system_text;

inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class RootsFolder : public folder_testing::ProjectFolder {
 protected:
  RootsFolder() : ProjectFolder("quillory-roots-") {}

  void SetUp() override {
    ProjectFolder::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directory(outside_path());
  }

  // A folder beside the project: nothing may ever be written or read there through the root.
  fs::path outside_path() const { return base_ / "outside"; }
};

}  // namespace quillory::path_policy::testing
