// A writer killed at random moments never leaves a partial file behind: the target always
// holds one whole content, and the only leftovers are named temporaries.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <regex>
#include <thread>

#include "path_policy/replace_write.h"
#include "roots_fixture.h"
#include "support/child_process.h"

namespace quillory::path_policy {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderVariable = "QUILLORY_ROOTS_CRASH_FOLDER";

std::string content_a() { return "A:" + std::string(256 * 1024, 'a'); }
std::string content_b() { return "B:" + std::string(96 * 1024, 'b'); }

// Run only as the child of the test below: writes the two contents alternately until killed.
TEST(RootsCrashChild, DISABLED_WriteAlternatelyUntilKilled) {
  const char* folder = std::getenv(kFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "only run as the crash test's child";
  auto root = open_project_root(folder);
  ASSERT_TRUE(root) << root.error().text();
  const std::string contents[2] = {content_a(), content_b()};
  for (unsigned n = 1;; ++n) {
    auto written = project_rooted_write(*root, "target.bin", contents[n % 2]);
    ASSERT_TRUE(written) << written.error().text();
  }
}

TEST(RootsCrash, AWriterKilledAtRandomMomentsLeavesOneWholeContent) {
  const fs::path folder = test_support::make_temp_folder("quillory-roots-crash-");
  ASSERT_FALSE(folder.empty());
  const std::string a = content_a();
  const std::string b = content_b();
  testing::RootsFolder::write_path(folder / "target.bin", a);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::regex temporary(R"(\.target\.bin\.quillory-tmp-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");

  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> delay_us(500, 12000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  int kills = 0, changes = 0, leftovers = 0;
  std::string last = a;
  while (kills < 400 && std::chrono::steady_clock::now() < deadline) {
    auto child = test_support::ChildProcess::spawn(
        self, {"--gtest_also_run_disabled_tests", "--gtest_filter=RootsCrashChild.*"},
        {std::string(kFolderVariable) + "=" + folder.string()});
    ASSERT_GT(child.pid(), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    child.kill_hard();
    const int ended = child.wait();
    ASSERT_EQ(ended, 128 + 9) << "the writer ended by itself: it failed";
    ++kills;

    const std::string now = testing::RootsFolder::read_path(folder / "target.bin");
    ASSERT_TRUE(now == a || now == b) << "partial content of " << now.size() << " bytes after kill " << kills;
    changes += now != last ? 1 : 0;
    last = now;
    leftovers = 0;
    for (const auto& name : testing::RootsFolder::names_in(folder)) {
      if (name == "target.bin") continue;
      ASSERT_TRUE(std::regex_match(name, temporary)) << "unexpected leftover " << name;
      ++leftovers;
    }
  }
  RecordProperty("kills", kills);
  RecordProperty("content_changes", changes);
  RecordProperty("leftover_temporaries", leftovers);
  EXPECT_GT(changes, 0) << "the writer never got to replace the file";
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::path_policy
