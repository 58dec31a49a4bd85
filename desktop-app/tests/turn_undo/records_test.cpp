#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/mkdtemp_folder.h"
#include "turn_undo/records.h"

namespace quillory::turn_undo {
namespace {

using common::ReadFault;

const std::string kEntry = R"({"sha256":"ab","bytes":3,"modifiedNs":9,"kept":true})";

std::string snapshot(const std::string& members) {
  return R"({"schema":"quillory.turnUndo.v1","takenAtUnixMs":-5)" + members + "}";
}

TEST(TurnUndoSnapshotReader, Table) {
  auto plain = read_turn_undo_snapshot(snapshot(R"(,"files":{"a.gd":)" + kEntry + "}"));
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->taken_at_unix_ms, -5);
  EXPECT_FALSE(plain->turn);
  EXPECT_EQ(plain->files.at("a.gd"), (Entry{"ab", 3, 9, true}));

  auto extras = read_turn_undo_snapshot(
      snapshot(R"(,"turn":null,"x":{"y":[1]},"z":null,"files":{"a":{"sha256":"c","bytes":1,"modifiedNs":2,"kept":false,"more":[]}})"));
  ASSERT_TRUE(extras) << extras.error().message;
  EXPECT_FALSE(extras->turn);
  EXPECT_FALSE(extras->files.at("a").kept);

  auto empty = read_turn_undo_snapshot(snapshot(R"(,"turn":"t1","files":{})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->turn, std::optional<std::string>("t1"));
  EXPECT_TRUE(empty->files.empty());

  auto twice = read_turn_undo_snapshot(snapshot(
      R"(,"files":{"p":{"sha256":"1","bytes":1,"modifiedNs":1,"kept":true},"p":{"sha256":"2","bytes":2,"modifiedNs":2,"kept":false}})"));
  ASSERT_TRUE(twice) << twice.error().message;
  EXPECT_EQ(twice->files.size(), 1u);
  EXPECT_EQ(twice->files.at("p").sha256, "2");

  auto largest = read_turn_undo_snapshot(R"({"schema":"s","takenAtUnixMs":9223372036854775807,"files":{}})");
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->schema, "s");

  struct Case {
    std::string text;
    ReadFault fault;
  };
  const std::vector<Case> refused = {
      {R"({"schema":"quillory.turnUndo.v1","takenAtUnixMs":1})", ReadFault::missing_key},
      {R"({"takenAtUnixMs":1})", ReadFault::missing_key},
      {snapshot(R"(,"files":[])"), ReadFault::invalid_type},
      {R"({"schema":"s","takenAtUnixMs":9223372036854775808,"files":{}})", ReadFault::invalid_value},
      {R"({"schema":"s","takenAtUnixMs":1.5,"files":{}})", ReadFault::invalid_type},
      {R"({"schema":null,"takenAtUnixMs":1,"files":{}})", ReadFault::invalid_type},
      {snapshot(R"(,"files":{},"files":{})"), ReadFault::duplicate_key},
      {snapshot(R"(,"files":{"a":{"sha256":"c","bytes":1,"modifiedNs":2}})"), ReadFault::missing_key},
      {snapshot(R"(,"files":{}} {})"), ReadFault::syntax},
  };
  for (const Case& c : refused) {
    auto read = read_turn_undo_snapshot(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().fault, c.fault) << c.text << " " << read.error().message;
  }
  auto missing = read_turn_undo_snapshot(R"({"takenAtUnixMs":1})");
  EXPECT_EQ(missing.error().key, "schema");
}

TEST(TurnUndoSnapshotReader, ReadTurnSnapshotKeepsOnlyItsSchema) {
  const auto folder = test_support::make_temp_folder("quillory-turn-undo-");
  ASSERT_FALSE(folder.empty());
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder / name) << text;
    return folder / name;
  };
  auto good = read_turn_snapshot(write("before.json", snapshot(R"(,"files":{"a":)" + kEntry + "}")));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->files.size(), 1u);
  EXPECT_FALSE(read_turn_snapshot(write("v2.json", R"({"schema":"quillory.turnUndo.v2","takenAtUnixMs":1,"files":{}})")));
  EXPECT_FALSE(read_turn_snapshot(write("case.json", R"({"schema":"Quillory.turnUndo.v1","takenAtUnixMs":1,"files":{}})")));
  EXPECT_FALSE(read_turn_snapshot(write("bad.json", "{")));
  EXPECT_FALSE(read_turn_snapshot(folder / "missing.json"));
  test_support::remove_temp_folder(folder);
}

TEST(TurnUndoSnapshotWriter, ExactTextAndRoundTrip) {
  TurnUndoSnapshot taken{"quillory.turnUndo.v1", -5, "t\"1", {}};
  taken.files["a.gd"] = Entry{"ab", 3, 9, true};
  taken.files["b \"q\"\\\n\x01/\xc3\xa9.txt"] = Entry{"cd", 18446744073709551615u, 0, false};
  auto text = snapshot_text(taken);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, R"({"schema":"quillory.turnUndo.v1","takenAtUnixMs":-5,"turn":"t\"1","files":{"a.gd":)" + kEntry +
                       R"(,"b \"q\"\\\n\u0001/)" "\xc3\xa9" R"(.txt":{"sha256":"cd","bytes":18446744073709551615,"modifiedNs":0,"kept":false}}})");
  auto read = read_turn_undo_snapshot(*text);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->turn, taken.turn);
  EXPECT_EQ(read->files, taken.files);

  taken.turn.reset();
  taken.files.clear();
  EXPECT_EQ(snapshot_text(taken).value(), R"({"schema":"quillory.turnUndo.v1","takenAtUnixMs":-5,"files":{}})");
  taken.files["bad\xff"] = Entry{"ab", 1, 1, false};
  auto refused = snapshot_text(taken);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("turn_undo_record_failed:")) << refused.error().text();
}

TEST(OperationRollbackFileReader, Table) {
  const std::string identity = "unix-v1:0000000000000042:0000000000000007";
  const std::string good = R"({"targetRelative":"a.gd","targetFilesystemIdentity":")" + identity +
                           R"(","snapshotRelative":"s/1","bytes":4,"sha256":"ab"})";
  auto read = common::read_record_text<OperationRollbackFile>(good);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(path_policy::format_filesystem_identity(read->target_filesystem_identity), identity);
  auto extra = common::read_record_text<OperationRollbackFile>(good.substr(0, good.size() - 1) + R"(,"x":1})");
  EXPECT_TRUE(extra) << "an unknown key is passed over";
  EXPECT_FALSE(common::read_record_text<OperationRollbackFile>(
      R"({"targetRelative":"a","targetFilesystemIdentity":")" + identity + R"(","snapshotRelative":"s","sha256":"ab"})"));
  EXPECT_FALSE(common::read_record_text<OperationRollbackFile>(
      R"({"targetRelative":"a","targetFilesystemIdentity":"nope","snapshotRelative":"s","bytes":4,"sha256":"ab"})"));
}

}  // namespace
}  // namespace quillory::turn_undo
