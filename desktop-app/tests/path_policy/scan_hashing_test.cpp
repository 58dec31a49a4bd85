// Hashing beneath a root, the turn-undo index with its content copies, kept copies read back,
// slash texts, and moving an entry into a folder, on real files.

#include <gtest/gtest.h>

#include <fstream>

#include "common/digest.h"
#include "path_policy/hashing.h"
#include "scan_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace scan_testing;

constexpr std::string_view abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ScanSlashText, PlainNamesJoinedBySlashes) {
  EXPECT_EQ(relative_path_slash_text("a/b\\c"), std::optional<std::string>("a/b/c"));
  EXPECT_EQ(relative_path_slash_text("a//b/"), std::optional<std::string>("a/b"));
  for (const char* none : {"", "/abs", "a/./b", "a/../b", "..", "bad\xff"}) {
    EXPECT_EQ(relative_path_slash_text(none), std::nullopt) << none;
  }
}

class HashingTest : public ScanFolder {
 protected:
  fs::path copies() const { return base_ / "copies"; }

  TurnIndexServices services() {
    TurnIndexServices s;
    s.is_game_file = [](std::string_view slash) { return slash.substr(0, 9) != ".quillory"; };
    s.skip_folder = [](std::string_view folder) { return folder == "skipped"; };
    s.write_copy = [this](const std::string& path, std::span<const std::uint8_t> bytes) -> common::Result<void> {
      ++copies_written_;
      if (fail_copies_) return common::fail("turn_undo_write_failed:disk full");
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      return common::ok();
    };
    s.keep_copy_failure = [this](common::ErrorText failure) { failures_.push_back(failure.text()); };
    s.should_stop = [this] { return stop_; };
    return s;
  }

  int copies_written_ = 0;
  bool fail_copies_ = false;
  bool stop_ = false;
  std::vector<std::string> failures_;
};

TEST_F(HashingTest, HashFileAnswersNoneForWhatItCannotOpenAndReusesAnUnchangedDigest) {
  write_file("file", "abc");
  write_file("linked", "x");
  make_hard_link("linked", "second-name");
  EXPECT_EQ(*project_rooted_hash_file(root(), "missing", nullptr), std::nullopt);
  EXPECT_EQ(*project_rooted_hash_file(root(), "second-name", nullptr), std::nullopt);
  EXPECT_EQ(*project_rooted_hash_file(root(), "file", nullptr), std::optional<std::string>(abc_digest));

  auto facts = platform::read_file_facts_beneath(open_folder("").get(), "file");
  ASSERT_TRUE(facts.has_value());
  Entry same{"recorded-digest", facts->size, static_cast<std::uint64_t>(facts->modified_ns), true};
  EXPECT_EQ(*project_rooted_hash_file(root(), "file", &same), std::optional<std::string>("recorded-digest"));
  Entry changed = same;
  changed.bytes += 1;
  EXPECT_EQ(*project_rooted_hash_file(root(), "file", &changed), std::optional<std::string>(abc_digest));
  EXPECT_EQ(*project_rooted_hash_file_guarded(root(), "file"), abc_digest);
}

TEST_F(HashingTest, AnIndexKeepsCopiesOfSmallGameFilesAndReusesUnchangedEntries) {
  fs::create_directory(copies());
  write_file("scenes/main.tscn", "abc");
  write_file("same-content", "abc");
  write_file(".quillory/private", "app file");
  write_file("skipped/file", "never indexed");
  make_link("link", "scenes/main.tscn");

  auto first = hash_file_beneath_root(root(), nullptr, copies().string(), services());
  ASSERT_TRUE(first) << error_of(first);
  ASSERT_EQ(first->size(), 2u);
  const Entry& main = first->at("scenes/main.tscn");
  EXPECT_EQ(main.sha256, abc_digest);
  EXPECT_EQ(main.bytes, 3u);
  EXPECT_TRUE(main.kept);
  EXPECT_TRUE(first->at("same-content").kept);
  EXPECT_EQ(copies_written_, 1);  // one copy per digest
  EXPECT_EQ(read_path(copies() / std::string(abc_digest)), "abc");

  // Unchanged files keep their entries; a changed one is hashed and copied again.
  write_file("same-content", "changed");
  auto second = hash_file_beneath_root(root(), &*first, copies().string(), services());
  ASSERT_TRUE(second) << error_of(second);
  EXPECT_EQ(second->at("scenes/main.tscn"), main);
  EXPECT_EQ(second->at("same-content").sha256, common::sha256_hex(std::string_view("changed")));
  EXPECT_EQ(copies_written_, 2);

  // A kept entry whose copy has gone is hashed and copied again.
  fs::remove(copies() / std::string(abc_digest));
  auto third = hash_file_beneath_root(root(), &*second, copies().string(), services());
  ASSERT_TRUE(third) << error_of(third);
  EXPECT_TRUE(fs::exists(copies() / std::string(abc_digest)));
}

TEST_F(HashingTest, AnUnchangedFileIsTakenFromThePreviousIndexAndEveryRefusalStillHolds) {
  write_file("same", "abc");
  write_file("gains-a-name", "abc");
  write_file("becomes-a-link", "abc");
  auto first = hash_file_beneath_root(root(), nullptr, std::nullopt, services());
  ASSERT_TRUE(first) << error_of(first);
  ASSERT_EQ(first->size(), 3u);
  // A recorded digest no read could give: an entry that keeps it was never read.
  TurnFileIndex previous = *first;
  for (auto& [path, entry] : previous) entry.sha256 = "recorded";

  make_hard_link("gains-a-name", "second-name");
  fs::remove(at("becomes-a-link"));
  make_link("becomes-a-link", "same");
  auto second = hash_file_beneath_root(root(), &previous, std::nullopt, services());
  ASSERT_TRUE(second) << error_of(second);
  EXPECT_EQ(second->at("same").sha256, "recorded");
  EXPECT_FALSE(second->contains("gains-a-name")) << "a file with two names is never indexed";
  EXPECT_FALSE(second->contains("second-name"));
  EXPECT_FALSE(second->contains("becomes-a-link")) << "links are passed over";
  EXPECT_EQ(second->size(), 1u);

  make_fifo("pipe");
  auto refused = hash_file_beneath_root(root(), &previous, std::nullopt, services());
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_of(refused), "project_rooted_scan_special_file_rejected:pipe");
}

TEST_F(HashingTest, TheEntryLimitCountsFilesAndFoldersOutsideSkippedOnes) {
  write_file("a", "1");
  write_file("folder/b", "2");
  write_file("skipped/c", "never counted");
  TurnIndexServices limited = services();
  limited.max_entries = 3;
  auto exact = hash_file_beneath_root(root(), nullptr, std::nullopt, limited);
  ASSERT_TRUE(exact) << error_of(exact);
  EXPECT_EQ(exact->size(), 2u);
  write_file("folder/d", "3");
  auto over = hash_file_beneath_root(root(), nullptr, std::nullopt, limited);
  ASSERT_FALSE(over);
  EXPECT_EQ(error_of(over), "project_rooted_scan_entry_limit_exceeded");
}

TEST_F(HashingTest, AFailedCopyLeavesTheEntryNotKeptAndTheBuildGoesOn) {
  fs::create_directory(copies());
  write_file("a", "abc");
  fail_copies_ = true;
  auto index = hash_file_beneath_root(root(), nullptr, copies().string(), services());
  ASSERT_TRUE(index) << error_of(index);
  EXPECT_FALSE(index->at("a").kept);
  EXPECT_EQ(index->at("a").sha256, abc_digest);
  EXPECT_EQ(failures_, (std::vector<std::string>{"turn_undo_write_failed:disk full"}));
}

TEST_F(HashingTest, LargeFilesAreHashedWithoutACopyAndAStopEndsTheBuild) {
  fs::create_directory(copies());
  write_file("large", std::string(turn_copy_largest_file + 1, 'x'));
  auto index = hash_file_beneath_root(root(), nullptr, copies().string(), services());
  ASSERT_TRUE(index) << error_of(index);
  EXPECT_FALSE(index->at("large").kept);
  EXPECT_EQ(copies_written_, 0);

  auto without_copies = hash_file_beneath_root(root(), nullptr, std::nullopt, services());
  ASSERT_TRUE(without_copies);
  EXPECT_EQ(without_copies->at("large").sha256, index->at("large").sha256);

  stop_ = true;
  EXPECT_EQ(error_of(hash_file_beneath_root(root(), nullptr, std::nullopt, services())), "turn_undo_scan_stopped");
}

TEST_F(HashingTest, AKeptCopyIsReadBackOnlyWhenItsContentMatchesItsName) {
  fs::create_directory(copies());
  std::ofstream(copies() / std::string(abc_digest)) << "abc";
  Entry kept{std::string(abc_digest), 3, 0, true};
  auto bytes = read_kept_copy(copies().string(), "scenes/main.tscn", kept);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "abc");

  Entry not_kept = kept;
  not_kept.kept = false;
  EXPECT_EQ(read_kept_copy(copies().string(), "x", not_kept), std::nullopt);

  std::ofstream(copies() / std::string(abc_digest), std::ios::trunc) << "damaged";
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_kept_copy(copies().string(), "scenes/main.tscn", kept), std::nullopt);
  fs::remove(copies() / std::string(abc_digest));
  EXPECT_EQ(read_kept_copy(copies().string(), "gone.tscn", kept), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "turn_undo_copy_damaged:scenes/main.tscn\n"
            "turn_undo_copy_missing:gone.tscn:No such file or directory (os error 2)\n");
}

TEST_F(HashingTest, AnEntryMovesIntoAFolderWithTheFoldersOnTheWayMade) {
  write_file("a/b/file", "f");
  write_file("single", "s");
  auto moved = project_rooted_create_dir_all_inst3(root(), "aside/turn-1", "a/b/file");
  ASSERT_TRUE(moved) << error_of(moved);
  EXPECT_EQ(read_file("aside/turn-1/a/b/file"), "f");
  EXPECT_FALSE(fs::exists(at("a/b/file")));
  EXPECT_TRUE(project_rooted_create_dir_all_inst3(root(), "aside/turn-1", "single"));
  EXPECT_EQ(read_file("aside/turn-1/single"), "s");
  EXPECT_EQ(error_of(project_rooted_create_dir_all_inst3(root(), "aside/../x", "a/b")),
            "project_path_lexical_component_invalid");
}

}  // namespace
}  // namespace quillory::path_policy
