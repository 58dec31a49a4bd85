// The shared selection filters, text writers and record writers.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "runtime/record_writers.h"
#include "runtime/selection_filters.h"

namespace quillory::runtime {
namespace {

using nlohmann::json;

TEST(SelectionFiltersTest, StageActionLinesAreDroppedOnlyWithTheirColon) {
  auto kept = strip_stage_action_lines(
      "one\nQUILLORY_STAGE_ACTION:{\"x\":1}\nQUILLORY_STAGE_ACTION\r\nQUILLORY_ASSET_ACTION:y\nlast\n");
  EXPECT_EQ(kept, (std::vector<std::string_view>{"one", "QUILLORY_STAGE_ACTION", "last"}));
}

TEST(SelectionFiltersTest, ListFiltersKeepTheirItemsInOrder) {
  EXPECT_EQ(select_pck_entries({"pck", "a.pck", ".pck", "game.pck.bak", "b.PCK", "c.pck"}),
            (std::vector<std::string>{"a.pck", ".pck", "c.pck"}));
  EXPECT_EQ(select_package_manifest_and_vendor(
                {"package/vendor/rg", "package/package.json", "package/cli.js", "package/vendorx", "x/package/package.json"}),
            (std::vector<std::string>{"package/vendor/rg", "package/package.json"}));
  std::vector<InstalledTreeEntry> tree{{"runtime.godot", "a"}, {"runtime.git", "a"}, {"runtime.godot", "b"}};
  EXPECT_EQ(select_runtime_godot_entries(tree), (std::vector<InstalledTreeEntry>{tree[0], tree[2]}));
  EXPECT_EQ(select_runtime_godot_entries_matching(tree, "b"), (std::vector<InstalledTreeEntry>{tree[2]}));
  EXPECT_EQ(select_link_events({json{{"type", "link"}, {"n", 1}}, json{{"type", "tap"}}, json{{"type", 1}}, json(3)}),
            (std::vector<json>{json{{"type", "link"}, {"n", 1}}}));
}

TEST(SelectionFiltersTest, JsonPickersSkipWhatTheyCannotUse) {
  EXPECT_EQ(collect_pack_ids({json{{"packId", "  p1 "}}, json{{"packId", " \t"}}, json{{"packId", 5}}, json::object()}),
            (std::vector<std::string>{"p1"}));
  EXPECT_EQ(source_post_id_of(json{{"id", "post-1"}, {"sourcePostId", "s"}}), std::optional<std::string>("post-1"));
  EXPECT_EQ(source_post_id_of(json{{"id", "post-1"}, {"sourcePostId", ""}}), std::nullopt);
  auto invitations = collect_repository_invitations(
      {json{{"id", 4}, {"invitee", {{"login", "ann"}}}}, json{{"id", -1}, {"invitee", {{"login", "bo"}}}},
       json{{"id", 5}}, json{{"id", 6}, {"invitee", "x"}}});
  ASSERT_EQ(invitations.size(), 2u);
  EXPECT_EQ(invitations[0].id, std::optional<std::uint64_t>(4));
  EXPECT_EQ(invitations[1].id, std::nullopt);
  EXPECT_EQ(invitations[1].invitee, (json{{"login", "bo"}}));
  EXPECT_EQ(collect_copy_ids(json{"a", "b"}), common::Result<std::vector<std::string>>(std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(collect_copy_ids(json{"a", 1, "b"}).error().text(), "bad_request: each id in copy is text.");
}

TEST(SelectionFiltersTest, ProcessIdsMustFitThirtyTwoBits) {
  EXPECT_EQ(to_process_ids({}), common::Result<std::vector<std::uint32_t>>(std::vector<std::uint32_t>{}));
  EXPECT_EQ(to_process_ids({1, 4294967295ULL}),
            common::Result<std::vector<std::uint32_t>>(std::vector<std::uint32_t>{1, 4294967295U}));
  EXPECT_EQ(to_process_ids({1, 4294967296ULL}).error().text(), "windows_process_job_pid_invalid");
}

TEST(SelectionFiltersTest, ZipStemsComeFromFilesOnly) {
  EXPECT_EQ(list_zip_stems("build-7.zip", true), std::optional<std::string>("build-7"));
  EXPECT_EQ(list_zip_stems("build-7.zip", false), std::nullopt);
  EXPECT_EQ(list_zip_stems("notes.txt", true), std::nullopt);
  EXPECT_EQ(list_zip_stems("b\xffx.zip", true), std::optional<std::string>("b\xEF\xBF\xBDx"));
}

TEST(RecordWritersTest, TextWriters) {
  EXPECT_EQ(gitattributes_lfs_lines(std::string("# lfs"), {"*.png", "*.glb"}),
            (std::vector<std::string>{"# lfs", "*.png filter=lfs diff=lfs merge=lfs -text",
                                      "*.glb filter=lfs diff=lfs merge=lfs -text"}));
  EXPECT_EQ(clean_control_characters("a\tb\nc\xC2\x85" "d\xC3\xA9z", 100), "a b c d\xC3\xA9z");
  EXPECT_EQ(clean_control_characters("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(blender_end_reason_text(BlenderTimedOut{}), "TimedOut");
  EXPECT_EQ(blender_end_reason_text(BlenderEnded{}), "Ended");
  EXPECT_EQ(blender_end_reason_text(BlenderStoppedByCreator{42}), "StoppedByCreator { idle_secs: 42 }");
}

TEST(RecordWritersTest, RecordsKeepTheirKeyOrderAndLeaveOutWhatHasNoValue) {
  EXPECT_EQ(write_steamworks_actions({1, 2, 3, 4}).dump(), R"({"adds":1,"deletes":2,"purchases":3,"gifts":4})");
  CoordinatorAsksEvidence evidence{3, 1, 2, {"Bash"}, 0, 1, std::nullopt, std::nullopt};
  EXPECT_EQ(write_coordinator_asks_evidence(evidence).dump(),
            R"({"shown":3,"permissions":1,"questions":2,"permissionTools":["Bash"],"alwaysAllowed":0,"mostWaiting":1})");
  evidence.longest_wait_ms = 900;
  evidence.unanswered_at_end = 0;
  EXPECT_TRUE(write_coordinator_asks_evidence(evidence).dump().ends_with(R"("longestWaitMs":900,"unansweredAtEnd":0})"));
  EXPECT_EQ(write_file_dialog_filters({{"Images", {"png", "jpg"}}}).dump(), R"([["Images",["png","jpg"]]])");
  EXPECT_EQ(write_probe_outcome(ProbeOutcome{true, "fine"}).dump(), R"({"ok":true,"detail":"fine"})");
  EXPECT_EQ(write_probe_outcome(std::nullopt).dump(), "null");
}

TEST(RecordWritersTest, InMemoryRangesAreCheckedBeforeAnyByteIsCopied) {
  std::array<std::byte, 4> held{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
  std::array<std::byte, 4> out{};
  EXPECT_TRUE(read_in_memory_artifact_range(held, 1, 2, out));
  EXPECT_EQ(out[0], std::byte{2});
  EXPECT_EQ(out[1], std::byte{3});
  EXPECT_TRUE(read_in_memory_artifact_range(held, 4, 0, out)) << "an empty read at the end";
  out.fill(std::byte{9});
  for (auto [offset, count] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {5, 0}, {3, 2}, {2, UINT64_MAX - 1}, {UINT64_MAX, 2}}) {
    EXPECT_EQ(read_in_memory_artifact_range(held, offset, count, out).error().text(),
              "release_export_artifact_range_invalid")
        << offset << "+" << count;
  }
  EXPECT_EQ(out[0], std::byte{9}) << "a refused read leaves the buffer untouched";
}

}  // namespace
}  // namespace quillory::runtime
