#pragma once
// A fresh folder under the system temp folder, removed with everything in it afterwards, and
// held open as an O_PATH descriptor the way the program holds its roots.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "platform/fault_seam.h"
#include "platform/file_ops.h"

namespace quillory::platform::testing {

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = std::filesystem::temp_directory_path() /
                       ("quillory-platform-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate;
        break;
      }
    }
    ASSERT_FALSE(path_.empty());
    auto opened = open_absolute_directory(path_.string());
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    root_ = std::move(*opened);
  }

  void TearDown() override {
    root_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  int root() const { return root_.get(); }
  std::filesystem::path at(std::string_view name) const { return path_ / name; }

  void write_text(std::string_view name, std::string_view text) const {
    std::ofstream(at(name), std::ios::binary) << text;
  }
  std::string read_text(std::string_view name) const {
    std::ifstream in(at(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path path_;
  UniqueFd root_;
  ScopedFaults faults_;
};

inline std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

}  // namespace quillory::platform::testing
