#include <gtest/gtest.h>

#include <chrono>
#include <variant>

#include "platform/clock.h"
#include "turn_undo/records.h"
#include "turn_undo/store.h"
#include "turn_undo_fixture.h"

namespace quillory::turn_undo {
namespace {

using testing::TurnUndoFolders;
namespace fs = std::filesystem;

using Store = TurnUndoFolders;

TEST_F(Store, RecordsRoundTripCompactly) {
  TurnChanges record{std::string(kTurnUndoSchema), "t1", 7, {}};
  record.changes.push_back({"a.gd", std::nullopt, Entry{"ab", 3, 9, true}, LineCount{3, 0}, {}, {}});
  record.changes.push_back({"b.gd", Entry{"cd", 1, 2, false}, std::nullopt, std::nullopt, {"x"}, {"y"}});
  auto text = turn_changes_text(record);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"schema":"quillory.turnUndo.v1","turn":"t1","takenAtUnixMs":7,"changes":[)"
            R"({"path":"a.gd","before":null,"after":{"sha256":"ab","bytes":3,"modifiedNs":9,"kept":true},"lines":{"added":3,"removed":0}},)"
            R"({"path":"b.gd","before":{"sha256":"cd","bytes":1,"modifiedNs":2,"kept":false},"after":null,"lines":null,"by":["x"],"over":["y"]}]})");
  const fs::path chat = support() / "chat";
  ASSERT_TRUE(create_store_folder(chat / "turns"));
  ASSERT_TRUE(write_turn_undo_file(turn_record_path(chat, "t1"), *text));
  auto back = read_turn_record(turn_record_path(chat, "t1"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->changes[0].by.empty());
  EXPECT_EQ(back->changes[1].over, std::vector<std::string>{"y"});
  EXPECT_EQ(back->changes[0].lines, (LineCount{3, 0}));

  EXPECT_FALSE(turn_changes_text({std::string(kTurnUndoSchema), "\xff", 0, {}}));
  EXPECT_EQ(short_sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223");
  EXPECT_EQ(turn_undo_folder("/s", "abc"), fs::path("/s/turn-undo/ba7816bf8f01cfea414140de5dae2223"));
}

TEST_F(Store, PruningKeepsTheNewestTwenty) {
  const fs::path chat = support() / "chat";
  ASSERT_TRUE(create_store_folder(chat / "turns"));
  for (int i = 0; i < 21; ++i) {
    const std::string turn = "t" + std::to_string(100 + i);
    // Two share the oldest time: the smaller turn id goes.
    const std::int64_t taken = i <= 1 ? 5 : 10 + i;
    auto text = turn_changes_text({std::string(kTurnUndoSchema), turn, taken, {}});
    ASSERT_TRUE(write_turn_undo_file(turn_record_path(chat, turn), *text));
  }
  write(chat / "turns" / "stray.json", R"({"schema":"quillory.turnUndo.v1","turn":"x","changes":[]})");
  ASSERT_EQ(list_turn_records(chat).size(), 21u);
  prune_turn_records(chat);
  const auto left = list_turn_records(chat);
  ASSERT_EQ(left.size(), 20u);
  EXPECT_EQ(left.front().turn, "t101");
  EXPECT_FALSE(fs::exists(turn_record_path(chat, "t100")));
}

TEST_F(Store, KeptTextAndFailureReportFields) {
  const fs::path blobs = support() / "blobs";
  fs::create_directories(blobs);
  write(blobs / "bin", std::string("a\0b", 3));
  write(blobs / "txt", "hello\n");
  EXPECT_EQ(std::get<std::string>(read_kept_text(blobs, Entry{"txt", 6, 0, true})), "hello\n");
  EXPECT_EQ(std::get<UnreadableText>(read_kept_text(blobs, Entry{"bin", 3, 0, true})), UnreadableText::binary);
  EXPECT_EQ(std::get<UnreadableText>(read_kept_text(blobs, Entry{"txt", 1048577, 0, true})),
            UnreadableText::too_large);
  EXPECT_EQ(std::get<UnreadableText>(read_kept_text(blobs, Entry{"txt", 6, 0, false})), UnreadableText::not_kept);
  EXPECT_EQ(std::get<UnreadableText>(read_kept_text(blobs, Entry{"gone", 6, 0, true})), UnreadableText::not_kept);

  struct Case {
    std::string text, code;
    std::optional<std::int64_t> os_error;
  };
  const std::vector<Case> cases = {
      {"turn_undo_write_failed:No space (os error 5)", "turn_undo_write_failed", 5},
      {"Has Space", "unrecognized", std::nullopt},
      {"plain_code", "plain_code", std::nullopt},
      {"x:(os error -3)", "x", -3},
      {"x:(os error +)", "x", std::nullopt},
      {"x:(os error 99999999999999999999)", "x", std::nullopt},
      {"x:(os error 12", "x", 12},
      {"", "unrecognized", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_code(c.text), c.code) << c.text;
    EXPECT_EQ(failure_os_error(c.text), c.os_error) << c.text;
  }
}

TEST_F(Store, SweepRemovesOnlyOldFoldersOfGoneChats) {
  const fs::path base = support() / "turn-undo";
  const std::string gone = short_sha256_hex("gone");
  const std::string live = short_sha256_hex("live");
  std::string upper = short_sha256_hex("upper");
  upper[0] = 'A';
  for (const auto& name : {gone, live, upper}) write(base / name / "before.json", "{}");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const auto& name : {gone, live, upper}) fs::last_write_time(base / name, old);
  const std::string fresh = short_sha256_hex("fresh");
  write(base / fresh / "x", "1");
  EXPECT_EQ(sweep_turn_undo_folders(support(), {"live"}, std::chrono::seconds(3600)), 1u);
  EXPECT_FALSE(fs::exists(base / gone));
  EXPECT_TRUE(fs::exists(base / live));
  EXPECT_TRUE(fs::exists(base / upper));
  EXPECT_TRUE(fs::exists(base / fresh));
}

}  // namespace
}  // namespace quillory::turn_undo
