// A process capturing in a loop, killed at random moments: every record parses or is absent,
// every copy a record names holds its digest, and the next capture succeeds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "common/digest.h"
#include "support/child_process.h"
#include "turn_undo/capture.h"
#include "turn_undo/store.h"
#include "turn_undo_fixture.h"

namespace quillory::turn_undo {
namespace {

namespace fs = std::filesystem;
constexpr const char* kFolderVariable = "QUILLORY_TURN_UNDO_CRASH_FOLDER";

// Run only as the crash test's child: captures turn after turn, changing files between.
TEST(TurnUndoCrashChild, DISABLED_CaptureUntilKilled) {
  const char* base = std::getenv(kFolderVariable);
  if (base == nullptr) GTEST_SKIP() << "only run as the crash test's child";
  const fs::path game = fs::path(base) / "game";
  auto root = path_policy::open_project_root(game.string());
  ASSERT_TRUE(root);
  const auto services = testing::real_services();
  for (unsigned n = 0;; ++n) {
    const std::string turn = "t" + std::to_string(n);
    auto bracket = scan_turn_files(fs::path(base) / "support", "chat", *root, turn, [] { return false; }, services);
    std::ofstream(game / ("f" + std::to_string(n % 7) + ".txt"), std::ios::trunc) << std::string(4096 + n, 'x') << n;
    write_turn_snapshot(std::move(bracket), fs::path(base) / "support", "chat", *root, {turn, {}, {}, {}}, services);
  }
}

void expect_whole(const fs::path& chat) {
  for (const char* name : {"before.json", "after.json", "undone.json"}) {
    if (!fs::exists(chat / name)) continue;
    EXPECT_TRUE(read_turn_snapshot(chat / name) || read_undone_record(chat / name)) << name << " does not parse";
  }
  const auto check = [&](const std::optional<Entry>& entry) {
    if (!entry || !entry->kept) return;
    const auto path = chat / "blobs" / entry->sha256;
    if (!fs::exists(path)) return;  // a missing copy is seen as not kept; a wrong one would be trusted
    EXPECT_EQ(common::sha256_hex(testing::TurnUndoFolders::read(path)), entry->sha256);
  };
  if (fs::exists(chat / "turns")) {
    for (const auto& file : fs::directory_iterator(chat / "turns")) {
      auto record = read_turn_record(file.path());
      ASSERT_TRUE(record || file.path().filename().string().find("quillory-tmp") != std::string::npos)
          << file.path() << " does not parse";
      if (!record) continue;
      for (const auto& change : record->changes) {
        check(change.before);
        check(change.after);
      }
    }
  }
  if (auto before = read_turn_snapshot(chat / "before.json")) {
    for (const auto& [path, entry] : before->files) check(entry);
  }
}

TEST(TurnUndoCrash, ACaptureKilledRepeatedlyLeavesWholeRecords) {
  const fs::path base = test_support::make_temp_folder("quillory-turn-undo-crash-");
  ASSERT_FALSE(base.empty());
  fs::create_directories(base / "game");
  for (int i = 0; i < 7; ++i) std::ofstream(base / "game" / ("f" + std::to_string(i) + ".txt")) << i;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(1000, 20000);
  const fs::path chat = turn_undo_folder(base / "support", "chat");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  int kills = 0;
  while (kills < 200 && std::chrono::steady_clock::now() < deadline) {
    auto child = test_support::ChildProcess::spawn(
        self, {"--gtest_also_run_disabled_tests", "--gtest_filter=TurnUndoCrashChild.*"},
        {std::string(kFolderVariable) + "=" + base.string()});
    ASSERT_GT(child.pid(), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    child.kill_hard();
    ASSERT_EQ(child.wait(), 128 + 9) << "the capturing child ended by itself";
    ++kills;
    expect_whole(chat);
  }
  auto root = path_policy::open_project_root((base / "game").string());
  ASSERT_TRUE(root);
  (void)scan_turn_files(base / "support", "chat", *root, "last", [] { return false; }, testing::real_services());
  auto before = read_turn_snapshot(chat / "before.json");
  ASSERT_TRUE(before) << "the next capture succeeds";
  EXPECT_EQ(before->turn, std::optional<std::string>("last"));
  for (const auto& file : fs::directory_iterator(chat / "blobs")) {
    EXPECT_EQ(file.path().filename().string().find("quillory-tmp"), std::string::npos) << "clean-up leaves no temporary";
  }
  RecordProperty("kills", kills);
  test_support::remove_temp_folder(base);
}

}  // namespace
}  // namespace quillory::turn_undo
