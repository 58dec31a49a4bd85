#include "runtime/pinned.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/fault_seam.h"
#include "platform/path_lookup.h"
#include "platform/process_info.h"
#include "runtime/launch_cache.h"
#include "runtime_files.h"
#include "support/mkdtemp_folder.h"

namespace quillory::runtime {
namespace {

namespace fs = std::filesystem;
using testing::digest_of_file;
using testing::write_file;

class PinnedTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = test_support::make_temp_folder("quillory-pinned-"); }
  void TearDown() override { test_support::remove_temp_folder(folder_); }
  fs::path folder_;
  platform::ScopedFaults faults_;
};

TEST_F(PinnedTest, RefusesBadAuthorityAndBadPathsBeforeAnyFileAccess) {
  const std::string missing = (folder_ / "missing").string();
  const std::string good(64, 'a');
  EXPECT_EQ(pin_executable_with_digest(missing, 1, std::string(64, 'A'), "windows_git_executable").error().text(),
            "pinned_windows_git_executable_authority_invalid");
  EXPECT_EQ(pin_executable_with_digest(missing, 0, good, "windows_git_executable").error().text(),
            "pinned_windows_git_executable_authority_invalid");
  EXPECT_EQ(pin_executable_with_digest(missing, 1, good.substr(1), "r").error().text(), "pinned_r_authority_invalid");
  EXPECT_EQ(open_pinned_executable("relative/git").error().text(), "pinned_windows_executable_path_not_absolute");
  EXPECT_EQ(open_pinned_executable(std::string("/tmp/a\0b", 8)).error().text(), "pinned_windows_executable_path_invalid");
  EXPECT_EQ(open_pinned_executable(missing).error().code(), "pinned_windows_executable_open_failed");
}

TEST_F(PinnedTest, PinsByDigestAndNeverHashesAWrongSize) {
  const fs::path file = folder_ / "tool";
  write_file(file, "tool bytes");
  const std::string digest = digest_of_file(file);
  auto pinned = pin_executable_with_digest(file.string(), 10, digest, "windows_tool");
  ASSERT_TRUE(pinned) << pinned.error().text();
  EXPECT_EQ(pinned->final_path, file.string());
  EXPECT_EQ(pinned->identity.size, 10U);

  // Any read would fail: the size decides first.
  platform::inject_fault(platform::FaultPoint::read, platform::errors::io, 100);
  EXPECT_EQ(pin_executable_with_digest(file.string(), 11, digest, "windows_tool").error().text(),
            "pinned_windows_tool_bytes_mismatch");
  EXPECT_EQ(pin_executable_with_digest(file.string(), 10, digest, "windows_tool").error().code(),
            "pinned_windows_tool_read_failed");
  platform::clear_faults();
  EXPECT_EQ(pin_executable_with_digest(file.string(), 10, std::string(64, '0'), "windows_tool").error().text(),
            "pinned_windows_tool_sha256_mismatch");
}

TEST_F(PinnedTest, ASameSizeRewriteWithTheModificationTimeRestoredIsCaught) {
  const fs::path file = folder_ / "tool";
  write_file(file, "first content");
  const auto modified = fs::last_write_time(file);
  auto pinned = open_pinned_executable(file.string());
  ASSERT_TRUE(pinned) << pinned.error().text();
  ASSERT_TRUE(verify_pinned_executable(*pinned));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_file(file, "other content");  // same size
  fs::last_write_time(file, modified);
  EXPECT_EQ(verify_pinned_executable(*pinned).error().text(), "pinned_windows_executable_held_identity_changed");
}

TEST_F(PinnedTest, AFileRenamedOverThePathOrAMovedParentIsCaught) {
  const fs::path file = folder_ / "tool";
  write_file(file, "first");
  auto pinned = open_pinned_executable(file.string());
  ASSERT_TRUE(pinned);
  write_file(folder_ / "swap", "first");
  fs::rename(folder_ / "swap", file);
  // The held file lost its name, which moves its change time too.
  const std::string swapped = verify_pinned_executable(*pinned).error().text();
  EXPECT_TRUE(swapped == "pinned_windows_executable_held_identity_changed" ||
              swapped == "pinned_windows_executable_path_identity_changed")
      << swapped;

  write_file(folder_ / "parent" / "tool", "x");
  auto second = open_pinned_executable((folder_ / "parent" / "tool").string());
  ASSERT_TRUE(second);
  fs::rename(folder_ / "parent", folder_ / "moved");
  fs::create_directories(folder_ / "parent");
  write_file(folder_ / "parent" / "tool", "x");
  EXPECT_EQ(verify_pinned_executable(*second).error().text(), "pinned_windows_executable_path_identity_changed");
}

TEST_F(PinnedTest, LinksAndFoldersAreNotPlainFiles) {
  write_file(folder_ / "target", "x");
  fs::create_symlink(folder_ / "target", folder_ / "link");
  fs::create_directories(folder_ / "dir");
  EXPECT_EQ(open_pinned_executable((folder_ / "link").string()).error().text(),
            "pinned_windows_executable_not_plain_file");
  EXPECT_EQ(open_pinned_executable((folder_ / "dir").string()).error().text(),
            "pinned_windows_executable_not_plain_file");
}

TEST_F(PinnedTest, ReadsTheMachineFromTheElfHeader) {
  auto shell = open_pinned_executable(*platform::canonicalize_path("/bin/sh"));
  ASSERT_TRUE(shell) << shell.error().text();
  EXPECT_EQ(*read_pinned_executable_pe_header(*shell), kMachineX8664);

  struct Case {
    std::string bytes;
    std::string code;
  };
  std::string arm(20, '\0');
  arm.replace(0, 4, "\x7f" "ELF");
  arm[5] = 1;
  arm[18] = static_cast<char>(183);
  const Case cases[] = {
      {"\x7f" "ELF", "pinned_windows_executable_pe_read_failed"},
      {std::string(64, 'M'), "pinned_windows_executable_pe_invalid"},
      {arm, ""},
  };
  for (const Case& c : cases) {
    write_file(folder_ / "image", c.bytes);
    auto pinned = open_pinned_executable((folder_ / "image").string());
    ASSERT_TRUE(pinned);
    auto machine = read_pinned_executable_pe_header(*pinned);
    if (c.code.empty()) {
      EXPECT_EQ(*machine, kMachineArm64);
    } else {
      EXPECT_EQ(machine.error().code(), c.code);
    }
  }
}

TEST(PinnedJoin, RefusesEveryStepThatIsNotAPlainName) {
  EXPECT_EQ(*join_pinned_relative_path("/opt/q", "runtime/git/bin/git", "r"), "/opt/q/runtime/git/bin/git");
  EXPECT_EQ(join_pinned_relative_path("opt/q", "a", "r").error().text(), "pinned_r_root_invalid");
  for (const char* bad : {"", "/abs", "a/../b", "./a", "a//b", "a:b", "a.", "a ", "a/", "a\\b"}) {
    EXPECT_EQ(join_pinned_relative_path("/opt/q", bad, "r").error().text(), "pinned_r_path_invalid") << bad;
  }
}

TEST_F(PinnedTest, HeldEntriesKnowLinksKindsAndWaitOutRefusals) {
  write_file(folder_ / "file", "x");
  fs::create_symlink(folder_ / "file", folder_ / "link");
  const auto none = std::chrono::steady_clock::time_point{};
  EXPECT_EQ(open_pinned_entry((folder_ / "link").string(), EntryKindExpected::either, EntryOpenMode::read_data, "m",
                              none)
                .error()
                .text(),
            "pinned_m_reparse_entry");
  EXPECT_EQ(open_pinned_entry(folder_.string(), EntryKindExpected::file, EntryOpenMode::metadata_only, "m", none)
                .error()
                .text(),
            "pinned_m_type_mismatch");
  auto folder = open_pinned_entry(folder_.string(), EntryKindExpected::directory, EntryOpenMode::read_data, "m", none);
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_TRUE(folder->is_directory);
  EXPECT_EQ(folder->identity.size, 0U);

  const std::string path = (folder_ / "file").string();
  platform::inject_fault(platform::FaultPoint::open, platform::errors::access, 2, 0, path);
  EXPECT_EQ(open_pinned_entry(path, EntryKindExpected::file, EntryOpenMode::read_data, "m", none).error().code(),
            "pinned_m_open_failed");
  platform::clear_faults();
  platform::inject_fault(platform::FaultPoint::open, platform::errors::access, 2, 0, path);
  auto waited = open_pinned_entry(path, EntryKindExpected::file, EntryOpenMode::read_data, "m",
                                  std::chrono::steady_clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(waited) << waited.error().text();
  EXPECT_TRUE(verify_pinned_entry(*waited, "m"));
  write_file(folder_ / "file", "y");
  EXPECT_EQ(verify_pinned_entry(*waited, "m").error().text(), "pinned_m_held_identity_changed");
}

TEST_F(PinnedTest, ParallelHashesComeBackInInputOrder) {
  std::vector<platform::UniqueFd> handles;
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) {
    const fs::path file = folder_ / ("f" + std::to_string(i));
    write_file(file, std::string(static_cast<std::size_t>(i) * 1000 + 1, static_cast<char>('a' + i)));
    expected.push_back(digest_of_file(file));
    auto opened = platform::open_path(file.string(), {});
    ASSERT_TRUE(opened);
    handles.push_back(std::move(*opened));
  }
  const auto before = installed_tree_progress_done.load();
  auto results = hash_held_files_in_parallel(std::move(handles), true);
  ASSERT_EQ(results.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(*results[i], expected[i]);
  EXPECT_EQ(installed_tree_progress_done.load() - before, 5U);

  struct Count {
    std::size_t files;
    bool background;
    unsigned parallelism;
    std::size_t workers;
  };
  for (const Count& c : {Count{3, true, 16, 2}, Count{3, false, 16, 3}, Count{100, false, 16, 8},
                         Count{100, false, 0, 1}, Count{0, false, 4, 1}}) {
    EXPECT_EQ(hashing_worker_count(c.files, c.background, c.parallelism), c.workers);
  }
}

}  // namespace
}  // namespace quillory::runtime
