#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/fault_seam.h"
#include "turn_undo/capture.h"
#include "turn_undo/operations.h"
#include "turn_undo/store.h"
#include "turn_undo_fixture.h"

namespace quillory::turn_undo {
namespace {

using testing::TurnUndoFolders;
namespace fs = std::filesystem;
using List = std::vector<std::string>;

// A turn that modified m.txt, created c.txt, deleted d.txt and modified e.txt, which the user
// edited again after the turn.
class Operations : public TurnUndoFolders {
 protected:
  void SetUp() override {
    TurnUndoFolders::SetUp();
    put("m.txt", "m1\n");
    put("d.txt", "d1\n");
    put("e.txt", "e1\n");
    auto bracket = scan_turn_files(support(), "chat", root(), "t1", [] { return false; }, services_);
    put("m.txt", "m2\n");
    put("c.txt", "c2\n");
    fs::remove(game() / "d.txt");
    put("e.txt", "e2\n");
    write_turn_snapshot(std::move(bracket), support(), "chat", root(), {"t1", {}, {}, {}}, services_);
    put("e.txt", "e3\n");
  }
  fs::path chat() const { return turn_undo_folder(support(), "chat"); }
  TurnUndoServices services_ = testing::real_services();
};

TEST_F(Operations, UndoAndRedoOfTheLastReply) {
  EXPECT_EQ(apply_turn_undo_or_redo(support(), "chat"), 4u);
  auto undone = undo_last_reply_in_project(support(), "chat", root(), services_);
  ASSERT_TRUE(undone) << undone.error().text();
  EXPECT_EQ(undone->restored, (List{"d.txt", "m.txt"}));
  EXPECT_EQ(undone->set_aside, (List{"c.txt"}));
  EXPECT_EQ(undone->changed_since, (List{"e.txt"}));
  EXPECT_TRUE(undone->not_restored.empty());
  ASSERT_TRUE(undone->folder);
  EXPECT_EQ(got("m.txt"), "m1\n");
  EXPECT_EQ(got("d.txt"), "d1\n");
  EXPECT_FALSE(fs::exists(game() / "c.txt"));
  EXPECT_EQ(got(*undone->folder + "/c.txt"), "c2\n");
  EXPECT_EQ(got(*undone->folder + "/m.txt"), "m2\n");
  EXPECT_EQ(count_undone_files(support(), "chat"), 3u);
  EXPECT_EQ(undo_last_reply_in_project(support(), "chat", root(), services_).error().text(), "turn_undo_already_undone");

  auto redone = redo_last_reply_in_project(support(), "chat", root(), services_);
  ASSERT_TRUE(redone) << redone.error().text();
  EXPECT_EQ(redone->restored, (List{"c.txt", "m.txt"}));
  EXPECT_EQ(redone->removed, (List{"d.txt"}));
  EXPECT_TRUE(redone->changed_since.empty());
  EXPECT_EQ(got("m.txt"), "m2\n");
  EXPECT_EQ(got("c.txt"), "c2\n");
  EXPECT_FALSE(fs::exists(game() / "d.txt"));
  EXPECT_FALSE(fs::exists(game() / *undone->folder)) << "an emptied set-aside folder goes";
  EXPECT_EQ(count_undone_files(support(), "chat"), std::nullopt);
}

TEST_F(Operations, RedoStopsOnAMissingOrDamagedCopy) {
  for (const std::string damage : {"missing", "damaged"}) {
    auto undone = undo_last_reply_in_project(support(), "chat", root(), services_);
    ASSERT_TRUE(undone) << undone.error().text();
    const fs::path copy = game() / *undone->folder / "m.txt";
    if (damage == "missing") fs::remove(copy); else write(copy, "mX\n");
    auto redone = redo_last_reply_in_project(support(), "chat", root(), services_);
    ASSERT_FALSE(redone);
    EXPECT_TRUE(redone.error().text().starts_with(damage == "missing" ? "turn_redo_copy_missing:m.txt:"
                                                                      : "turn_redo_copy_damaged:m.txt"));
    EXPECT_EQ(got("m.txt"), "m1\n");
    EXPECT_FALSE(fs::exists(game() / "c.txt")) << "nothing was changed";
    write(copy, "m2\n");
    ASSERT_TRUE(redo_last_reply_in_project(support(), "chat", root(), services_));
  }
}

TEST_F(Operations, FailedUndoneWriteKeepsTheTurnRecords) {
  platform::ScopedFaults faults;
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::io, 100, 0, "undone.json");
  auto undone = undo_last_reply_in_project(support(), "chat", root(), services_);
  ASSERT_TRUE(undone);
  platform::clear_faults();
  EXPECT_FALSE(fs::exists(chat() / "before.json"));
  EXPECT_FALSE(fs::exists(chat() / "after.json"));
  EXPECT_TRUE(fs::exists(turn_record_path(chat(), "t1")));
  EXPECT_TRUE(fs::exists(chat() / "blobs"));
  EXPECT_EQ(undo_last_reply_in_project(support(), "chat", root(), services_).error().text(),
            "turn_undo_nothing_recorded");
}

TEST_F(Operations, TurnRevertAndItsRedo) {
  auto rows = list_turn_changes(support(), "chat", root(), "t1");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[2].path, "e.txt");
  EXPECT_EQ((*rows)[2].now, "changedSince");
  EXPECT_EQ(list_turn_changes(support(), "chat", root(), "none").error().text(), "turn_files_not_recorded");

  auto reverted = revert_turn_in_project(support(), "chat", root(), "t1");
  ASSERT_TRUE(reverted) << reverted.error().text();
  EXPECT_EQ(reverted->restored, (List{"d.txt", "e.txt", "m.txt"}));
  EXPECT_EQ(reverted->removed, (List{"c.txt"}));
  EXPECT_EQ(reverted->changed_since, (List{"e.txt"}));
  ASSERT_TRUE(reverted->folder);
  EXPECT_EQ(got("e.txt"), "e1\n");
  EXPECT_EQ(got(*reverted->folder + "/e.txt"), "e3\n");
  EXPECT_EQ(revert_turn_in_project(support(), "chat", root(), "t1").error().text(), "turn_revert_already_reverted");
  EXPECT_TRUE(list_recorded_turns(support(), "chat").at(0).reverted);

  auto redone = redo_turn_revert_in_project(support(), "chat", root(), "t1");
  ASSERT_TRUE(redone) << redone.error().text();
  EXPECT_EQ(redone->restored, (List{"c.txt", "e.txt", "m.txt"}));
  EXPECT_EQ(redone->removed, (List{"d.txt"}));
  EXPECT_EQ(got("e.txt"), "e3\n");
  EXPECT_FALSE(fs::exists(game() / "d.txt"));
  EXPECT_FALSE(list_recorded_turns(support(), "chat").at(0).reverted);
}

TEST_F(Operations, FileRevertAndVersions) {
  auto versions = read_turn_file_versions(support(), "chat", "t1", "m.txt");
  ASSERT_TRUE(versions);
  EXPECT_EQ(versions->before, std::optional<std::string>("m1\n"));
  EXPECT_EQ(versions->after, std::optional<std::string>("m2\n"));
  EXPECT_EQ(read_turn_file_versions(support(), "chat", "t1", "x").error().text(), "turn_file_not_changed");

  auto created = revert_turn_file_in_project(support(), "chat", root(), "t1", "c.txt");
  ASSERT_TRUE(created);
  EXPECT_FALSE(fs::exists(game() / "c.txt"));
  ASSERT_TRUE(created->folder);
  auto deleted = revert_turn_file_in_project(support(), "chat", root(), "t1", "d.txt");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->folder, std::nullopt);
  EXPECT_FALSE(deleted->changed_since);
  EXPECT_EQ(got("d.txt"), "d1\n");
  EXPECT_EQ(revert_turn_file_in_project(support(), "chat", root(), "t1", "d.txt").error().text(),
            "turn_file_already_reverted");

  // A failed put-back moves the user's version back.
  platform::ScopedFaults faults;
  platform::inject_fault(platform::FaultPoint::create, platform::errors::no_space, 1, 0, ".m.txt");
  platform::inject_fault(platform::FaultPoint::write, platform::errors::no_space, 100);
  auto failed = revert_turn_file_in_project(support(), "chat", root(), "t1", "m.txt");
  platform::clear_faults();
  ASSERT_FALSE(failed);
  EXPECT_EQ(got("m.txt"), "m2\n");
}

TEST_F(Operations, HunkTable) {
  struct Case {
    std::string content;
    std::uint64_t start;
    List after, before;
    std::optional<std::string> result;  // none: "turn_file_hunk_moved"
  };
  const std::vector<Case> cases = {
      {"a\nx\nb\nx\nc\n", 4, {"x"}, {"y"}, "a\nx\nb\ny\nc\n"},
      {"a\nx\nb\nx\nc\n", 3, {"x"}, {"y"}, "a\ny\nb\nx\nc\n"},
      {"a\r\nx\r\nb\r\n", 2, {"x\r"}, {"y", "z"}, "a\r\ny\r\nz\r\nb\r\n"},
      {"a\nx", 2, {"x"}, {"y"}, "a\ny"},
      {"x\n", 1, {"x"}, {}, ""},
      {"", 0, {}, {"q"}, "q\n"},
      {"a\n", 1, {}, {"q"}, std::nullopt},
      {"a\nb\n", 1, {"z"}, {"q"}, std::nullopt},
  };
  for (const auto& c : cases) {
    put("m.txt", c.content);
    auto done = revert_turn_file_hunk_in_project(support(), "chat", root(), "t1", "m.txt", c.start, c.after, c.before);
    if (c.result) {
      ASSERT_TRUE(done) << c.content << done.error().text();
      EXPECT_EQ(got("m.txt"), *c.result) << c.content;
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().text(), "turn_file_hunk_moved");
    }
  }
  put("m.txt", "\xff\n");
  EXPECT_EQ(revert_turn_file_hunk_in_project(support(), "chat", root(), "t1", "m.txt", 1, {"a"}, {}).error().text(),
            "turn_file_hunk_not_text");
}

TEST_F(Operations, UndoRefusesWhileABracketIsOpen) {
  auto bracket = open_capture_bracket(root());
  EXPECT_EQ(undo_last_reply_in_project(support(), "chat", root(), services_).error().text(), "turn_undo_turn_running");
  EXPECT_EQ(revert_turn_in_project(support(), "other", root(), "t1").error().text(), "turn_undo_turn_running");
  bracket.close();
  EXPECT_TRUE(undo_last_reply_in_project(support(), "chat", root(), services_));
}

// Captures and undos of one chat, and a capture of another chat on the same game, run together:
// an undone.json never stands against a before.json newer than the undo.
TEST_F(Operations, RaceNeverLeavesUndoneAgainstANewerBefore) {
  std::atomic<bool> stop{false};
  std::atomic<int> captures{0};
  auto capturer = [&](std::string chat) {
    while (!stop) {
      auto bracket = scan_turn_files(support(), chat, root(), "t", [] { return false; }, services_);
      put("m.txt", "m" + std::to_string(captures++) + "\n");
      write_turn_snapshot(std::move(bracket), support(), chat, root(), {"t", {}, {}, {}}, services_);
    }
  };
  std::thread one(capturer, "chat");
  std::thread two(capturer, "other");
  int undos = 0;
  for (int i = 0; i < 150; ++i) {
    auto undone = undo_last_reply_in_project(support(), "chat", root(), services_);
    if (!undone) continue;
    ++undos;
    auto lock = lock_turn_undo_folder(chat());
    std::lock_guard held(*lock);
    if (fs::exists(chat() / "undone.json") && fs::exists(chat() / "before.json")) {
      ASSERT_LE(fs::last_write_time(chat() / "before.json"), fs::last_write_time(chat() / "undone.json"));
    }
  }
  stop = true;
  one.join();
  two.join();
  RecordProperty("undos", undos);
}

}  // namespace
}  // namespace quillory::turn_undo
