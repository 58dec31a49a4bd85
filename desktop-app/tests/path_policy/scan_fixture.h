#pragma once
// A real project folder held as a root (with the fake clock of the primitives fixture, so
// retry waits run instantly), plus the by-path helpers the scan tests lay out trees with.

#include <gtest/gtest.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "path_policy/tree_walk.h"
#include "platform/file_facts.h"
#include "primitives_fixture.h"

namespace quillory::path_policy::scan_testing {

namespace fs = std::filesystem;
using primitives_testing::error_of;

class ScanFolder : public primitives_testing::PrimitivesFolder {
 protected:
  void make_folder(std::string_view relative) const { fs::create_directories(at(relative)); }
  void make_link(std::string_view relative, const fs::path& target) const {
    fs::create_directories(at(relative).parent_path());
    fs::create_symlink(target, at(relative));
  }
  void make_fifo(std::string_view relative) const {
    fs::create_directories(at(relative).parent_path());
    ASSERT_EQ(std::system(("mkfifo '" + at(relative).string() + "'").c_str()), 0);
  }
  void make_hard_link(std::string_view existing, std::string_view relative) const {
    fs::create_hard_link(at(existing), at(relative));
  }
  // Sets the last-write time to `seconds` since 1970 (negative before it).
  void set_modified(std::string_view relative, std::int64_t seconds) const {
    const auto system_time = std::chrono::sys_seconds(std::chrono::seconds(seconds));
    fs::last_write_time(at(relative), std::chrono::file_clock::from_sys(system_time));
  }
  // The identity a scan must report for the entry at `relative`.
  FilesystemIdentity identity_at(std::string_view relative) const {
    auto facts = platform::read_file_facts_beneath(open_folder(fs::path(relative).parent_path().string()).get(),
                                                   fs::path(relative).filename().string());
    EXPECT_TRUE(facts.has_value());
    return facts ? FilesystemIdentity::unix_variant(facts->volume_id, facts->inode) : FilesystemIdentity{};
  }
};

// The relative paths of listed or scanned entries, folders marked with a trailing "/".
template <typename Entry>
  requires std::same_as<Entry, ListedEntry> || std::same_as<Entry, ScannedEntry>
std::vector<std::string> paths_of(const std::vector<Entry>& entries) {
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(entry.relative_path + (entry.is_directory ? "/" : ""));
  return paths;
}

inline std::set<std::string> sorted(const std::vector<std::string>& paths) { return {paths.begin(), paths.end()}; }

}  // namespace quillory::path_policy::scan_testing
