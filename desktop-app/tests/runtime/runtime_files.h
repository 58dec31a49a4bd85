#pragma once
// Small real files for the pin and tree tests.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/digest.h"
#include "support/file_text.h"

namespace quillory::runtime::testing {

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string digest_of_file(const std::filesystem::path& path) {
  return common::sha256_hex(test_support::read_text(path));
}

}  // namespace quillory::runtime::testing
