#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "platform/fault_seam.h"
#include "turn_undo/capture.h"
#include "turn_undo/records.h"
#include "turn_undo/store.h"
#include "turn_undo_fixture.h"

namespace quillory::turn_undo {
namespace {

using testing::TurnUndoFolders;
namespace fs = std::filesystem;

class Capture : public TurnUndoFolders {
 protected:
  fs::path chat() const { return turn_undo_folder(support(), "chat"); }
  CaptureBracket scan(std::string_view turn = "t1") {
    return scan_turn_files(support(), "chat", root(), turn, [] { return false; }, services_);
  }
  void snapshot(CaptureBracket bracket, std::optional<std::string> turn = "t1", std::vector<ReportLabel> by = {}) {
    write_turn_snapshot(std::move(bracket), support(), "chat", root(), {std::move(turn), std::move(by), {}, {}},
                        services_);
  }
  std::optional<TurnUndoSnapshot> before() const { return read_turn_snapshot(chat() / "before.json"); }
  void sparse(const std::string& relative, std::uint64_t size) const {
    put(relative, "x");
    fs::resize_file(game() / relative, size);
  }
  TurnUndoServices services_ = testing::real_services();
};

TEST_F(Capture, CopyLimitsAndBudget) {
  sparse("exact.bin", 33554432);
  sparse("over.bin", 33554433);
  scan();
  auto taken = before();
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->files.at("exact.bin").kept);
  EXPECT_FALSE(taken->files.at("over.bin").kept);
  EXPECT_EQ(taken->turn, std::optional<std::string>("t1"));

  fs::remove(game() / "exact.bin");
  fs::remove(game() / "over.bin");
  for (int i = 0; i < 20; ++i) {
    sparse("big/" + std::to_string(100 + i) + ".bin", 30 * 1048576);
    // Distinct contents, so each needs its own copy.
    std::ofstream(game() / "big" / (std::to_string(100 + i) + ".bin"), std::ios::in | std::ios::out) << i;
  }
  scan();
  taken = before();
  ASSERT_TRUE(taken);
  int kept = 0;
  for (const auto& [path, entry] : taken->files) kept += entry.kept ? 1 : 0;
  EXPECT_EQ(kept, 17);
}

TEST_F(Capture, ReuseTableAndCopyCleanUp) {
  put("a.txt", "one\n");
  put("b.txt", "two\n");
  put(".quillory/private.json", "{}");
  put(".git/HEAD", "ref");
  put("addons/quillory_editor/x.gd", "x");
  put("game.log", "log");
  scan();
  auto first = before();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->files.size(), 2u) << "only game files are captured";

  // An edit that keeps the modification time (as tar or cp -p do) is still read again.
  const auto stamp = fs::last_write_time(game() / "a.txt");
  put("a.txt", "ONE\n");
  fs::last_write_time(game() / "a.txt", stamp);
  // A copy deleted by hand is written again on the next capture.
  fs::remove(chat() / "blobs" / first->files.at("b.txt").sha256);
  write(chat() / "blobs" / "notes.txt", "stray");
  write(chat() / "blobs" / (std::string(64, 'e') + ".tmp-1-2"), "leftover");
  scan();
  auto second = before();
  ASSERT_TRUE(second);
  EXPECT_NE(second->files.at("a.txt").sha256, first->files.at("a.txt").sha256);
  EXPECT_TRUE(fs::exists(chat() / "blobs" / second->files.at("b.txt").sha256));
  EXPECT_FALSE(fs::exists(chat() / "blobs" / "notes.txt"));
  EXPECT_FALSE(fs::exists(chat() / "blobs" / (std::string(64, 'e') + ".tmp-1-2")));
  // The old version of a.txt is named by no record, so its copy went.
  EXPECT_FALSE(fs::exists(chat() / "blobs" / first->files.at("a.txt").sha256));

  // A copy named only by a turn record survives.
  snapshot(scan("t2"), "t2");
  auto record = read_turn_record(turn_record_path(chat(), "t2"));
  ASSERT_TRUE(record);
  put("a.txt", "one more\n");
  auto bracket = scan("t3");
  put("a.txt", "and another\n");
  snapshot(std::move(bracket), "t3");
  put("a.txt", "and more\n");
  scan("t4");
  EXPECT_TRUE(fs::exists(chat() / "blobs" / read_turn_record(turn_record_path(chat(), "t3"))->changes.at(0).before->sha256));
}

TEST_F(Capture, FifoLeavesNoBefore) {
  put("a.txt", "a");
  scan();
  ASSERT_TRUE(before());
  ASSERT_EQ(::mkfifo((game() / "pipe").c_str(), 0600), 0);
  scan();
  EXPECT_FALSE(before()) << "a FIFO fails the scan without blocking it";
  fs::remove(game() / "pipe");
}

TEST_F(Capture, OverTheEntryLimitLeavesNoBefore) {
  // Nine game files and one folder; the app's private folders are never walked, so they do not count.
  for (int i = 0; i < 8; ++i) put("f" + std::to_string(i) + ".txt", "x");
  put("folder/inner.txt", "y");
  put(".quillory/private.json", "{}");
  put(".git/HEAD", "ref");
  services_.scan_entry_limit = 10;
  scan();
  auto exact = before();
  ASSERT_TRUE(exact) << "exactly the limit is captured";
  EXPECT_EQ(exact->files.size(), 9u);

  put("folder/one-more.txt", "z");
  ::testing::internal::CaptureStderr();
  scan();
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(before());
  EXPECT_NE(logged.find("turn_undo_before_failed:project_rooted_scan_entry_limit_exceeded"), std::string::npos)
      << logged;
}

TEST_F(Capture, LinksArePassedOverAndNeverFollowed) {
  write(base_ / "outside" / "secret.txt", "not the game's");
  put("a.txt", "a");
  put("b.txt", "b");
  scan();
  ASSERT_TRUE(before());
  // A captured file replaced by a link, and links to a file and a folder outside the game.
  fs::remove(game() / "b.txt");
  fs::create_symlink(base_ / "outside" / "secret.txt", game() / "b.txt");
  fs::create_symlink(base_ / "outside" / "secret.txt", game() / "secret.txt");
  fs::create_symlink(base_ / "outside", game() / "outside");
  scan();
  auto taken = before();
  ASSERT_TRUE(taken) << "a link does not fail the capture";
  ASSERT_EQ(taken->files.size(), 1u);
  EXPECT_TRUE(taken->files.contains("a.txt"));
}

TEST(LineCounts, Table) {
  struct Case {
    std::string before, after;
    std::optional<LineCount> count;
  };
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "line " + std::to_string(i) + "\n";
  std::string changed = hundred;
  changed.replace(changed.find("line 50"), 7, "LINE 50");
  std::string wide_a, wide_b;
  for (int i = 0; i < 3000; ++i) {
    wide_a += "a" + std::to_string(i) + "\n";
    wide_b += "b" + std::to_string(i) + "\n";
  }
  const std::vector<Case> cases = {
      {"", "a\nb\nc\n", LineCount{3, 0}},
      {"a\nb\nc\n", "", LineCount{0, 3}},
      {hundred, changed, LineCount{1, 1}},
      {"a\r\nb\r\n", "a\nb\n", LineCount{0, 0}},
      {"a\rb\n", "a\nb\n", LineCount{2, 1}},
      {"a\nb", "a\nb\n", LineCount{0, 0}},
      {wide_a, wide_b, std::nullopt},  // 6000 edits
  };
  for (const auto& c : cases) EXPECT_EQ(count_text_line_changes(c.before, c.after), c.count) << c.before.substr(0, 20);
}

TEST_F(Capture, SnapshotRecordsTheTurn) {
  put("keep.txt", "same\n");
  put("mod.txt", "a\nb\nc\n");
  put("gone.txt", "x\ny\n");
  put("bin.dat", std::string("\0\1", 2));
  auto bracket = scan();
  put("mod.txt", "a\nB\nc\n");
  fs::remove(game() / "gone.txt");
  put("new.txt", "1\n2\n3\n");
  put("bin.dat", std::string("\0\2", 2));
  // Only the time changes: no change.
  fs::last_write_time(game() / "keep.txt", fs::file_time_type::clock::now() + std::chrono::seconds(5));

  // Another turn's id changes nothing.
  write_turn_snapshot(open_capture_bracket(root()), support(), "chat", root(), {"other", {}, {}, {}}, services_);
  EXPECT_FALSE(fs::exists(chat() / "after.json"));

  snapshot(std::move(bracket), "t1", {{"res://Mod.txt", "painter"}, {"res://mod.txt", "coder"}, {"xmod.txt", "no"}});
  auto record = read_turn_record(turn_record_path(chat(), "t1"));
  ASSERT_TRUE(record);
  std::map<std::string, Change> by_path;
  for (const auto& change : record->changes) by_path[change.path] = change;
  ASSERT_EQ(by_path.size(), 4u);
  EXPECT_EQ(by_path["mod.txt"].lines, (LineCount{1, 1}));
  EXPECT_EQ(by_path["mod.txt"].by, std::vector<std::string>{"coder"});
  EXPECT_EQ(by_path["new.txt"].lines, (LineCount{3, 0}));
  EXPECT_EQ(by_path["gone.txt"].lines, (LineCount{0, 2}));
  EXPECT_FALSE(by_path["gone.txt"].after);
  EXPECT_EQ(by_path["bin.dat"].lines, std::nullopt);

  // A second snapshot pair of the same turn keeps labels and line counts.
  write_turn_snapshot(open_capture_bracket(root()), support(), "chat", root(), {"t1", {{"new.txt", "tester"}}, {}, {}},
                      services_);
  record = read_turn_record(turn_record_path(chat(), "t1"));
  ASSERT_TRUE(record);
  for (const auto& change : record->changes) by_path[change.path] = change;
  EXPECT_EQ(by_path["mod.txt"].by, std::vector<std::string>{"coder"});
  EXPECT_EQ(by_path["new.txt"].by, std::vector<std::string>{"tester"});
  EXPECT_EQ(by_path["mod.txt"].lines, (LineCount{1, 1}));
}

TEST_F(Capture, SnapshotFailureDeletesBefore) {
  put("a.txt", "a");
  auto bracket = scan();
  ASSERT_TRUE(before());
  ASSERT_EQ(::mkfifo((game() / "pipe").c_str(), 0600), 0);
  snapshot(std::move(bracket));
  EXPECT_FALSE(before());
  EXPECT_FALSE(fs::exists(turn_record_path(chat(), "t1")));
}

}  // namespace
}  // namespace quillory::turn_undo
