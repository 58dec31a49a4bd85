#pragma once
// The whole content of a file as bytes, for tests that check what the program wrote or are
// still waiting for a running program to write it.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace quillory::test_support {

// The file's bytes; empty when it cannot be opened.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until `file` holds `needle`; the file's text at that time, or nullopt after `limit`.
inline std::optional<std::string> wait_for_text(const std::filesystem::path& file, const std::string& needle,
                                                std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::string text = read_text(file);
    if (text.find(needle) != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace quillory::test_support
