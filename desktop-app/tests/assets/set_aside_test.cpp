#include "assets/set_aside.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "platform/fault_seam.h"
#include "support/mkdtemp_folder.h"

namespace quillory::assets {
namespace {

namespace fs = std::filesystem;

class SetAsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_folder("quillory-set-aside-");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { test_support::remove_temp_folder(root_); }

  fs::path family_folder(std::string_view family) const { return root_ / "recovery-set-aside-v1" / family; }

  // An item folder with a file inside, as the writer leaves it.
  void add_item(std::string_view family, const std::string& name) const {
    fs::create_directories(family_folder(family) / name / "evidence");
    std::ofstream(family_folder(family) / name / "evidence" / "journal.json") << "{}";
  }

  std::set<std::string> names_in(std::string_view family) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(family_folder(family))) names.insert(entry.path().filename());
    return names;
  }

  fs::path root_;
};

TEST_F(SetAsideTest, MissingFamilyFolderDoesNothingAndSaysNothing) {
  ::testing::internal::CaptureStderr();
  set_aside_root(root_, "export_operation", 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(root_ / "recovery-set-aside-v1"));
}

TEST_F(SetAsideTest, KeepsTheNewestByTheTextAfterTheLastHyphen) {
  add_item("asset_transaction", "tx-a-20250102T030405.678Z");
  add_item("asset_transaction", "tx-b-with-hyphens-20250101T000000.000Z");
  add_item("asset_transaction", "tx-c-20250103T000000.000Z");
  set_aside_root(root_, "asset_transaction", 1);
  EXPECT_EQ(names_in("asset_transaction"), (std::set<std::string>{"tx-c-20250103T000000.000Z"}));
}

TEST_F(SetAsideTest, FilesLinksAndNamesWithoutHyphenSurviveEveryPrune) {
  add_item("export_operation", "op-20250101T000000.000Z");
  add_item("export_operation", "nohyphen");
  std::ofstream(family_folder("export_operation") / "loose-20990101T000000.000Z") << "a file";
  fs::create_directories(root_ / "elsewhere-20990101T000000.000Z");
  std::ofstream(root_ / "elsewhere-20990101T000000.000Z" / "keep.txt") << "outside";
  fs::create_directory_symlink(root_ / "elsewhere-20990101T000000.000Z",
                               family_folder("export_operation") / "link-20990101T000000.000Z");

  set_aside_root(root_, "export_operation", 0);

  EXPECT_EQ(names_in("export_operation"),
            (std::set<std::string>{"nohyphen", "loose-20990101T000000.000Z", "link-20990101T000000.000Z"}));
  EXPECT_TRUE(fs::exists(root_ / "elsewhere-20990101T000000.000Z" / "keep.txt"));
  EXPECT_TRUE(fs::exists(family_folder("export_operation") / "nohyphen" / "evidence" / "journal.json"));
}

TEST_F(SetAsideTest, LongerKeyWithSharedPrefixCountsAsNewer) {
  add_item("f", "a-2025");
  add_item("f", "b-20251");
  set_aside_root(root_, "f", 1);
  EXPECT_EQ(names_in("f"), (std::set<std::string>{"b-20251"}));
}

TEST_F(SetAsideTest, FailedRemovalIsReportedAndThePruneGoesOn) {
  add_item("export_operation", "old-20250101T000000.000Z");
  add_item("export_operation", "older-20240101T000000.000Z");
  platform::ScopedFaults faults;
  platform::inject_fault(platform::FaultPoint::remove, platform::errors::busy, 1, 0, "old-20250101T000000.000Z");
  ::testing::internal::CaptureStderr();
  set_aside_root(root_, "export_operation", 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "set_aside_prune_pending:export_operation:Device or resource busy (os error 16)\n");
  EXPECT_EQ(names_in("export_operation"), (std::set<std::string>{"old-20250101T000000.000Z"}));
  EXPECT_FALSE(fs::exists(family_folder("export_operation") / "old-20250101T000000.000Z" / "evidence"));

  ::testing::internal::CaptureStderr();
  set_aside_root(root_, "export_operation", 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(names_in("export_operation").empty());
}

TEST_F(SetAsideTest, UnlistableFamilyFolderIsLeftAloneSilently) {
  add_item("export_operation", "op-20250101T000000.000Z");
  platform::ScopedFaults faults;
  platform::inject_fault(platform::FaultPoint::list_directory, platform::errors::io);
  ::testing::internal::CaptureStderr();
  set_aside_root(root_, "export_operation", 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(names_in("export_operation").size(), 1u);
}

TEST_F(SetAsideTest, NoticePathNamesTheProjectIdentityWithoutColons) {
  std::array<std::uint8_t, 16> file_id{};
  file_id[0] = 0xab;
  const auto windows = path_policy::FilesystemIdentity::windows_variant(0x1234, file_id);
  const fs::path notice = set_aside_notice_path(root_, windows);
  EXPECT_EQ(notice.parent_path(), root_ / "recovery-set-aside-v1" / "notices");
  EXPECT_EQ(notice.filename().string(), "windows-v1-0000000000001234-ab000000000000000000000000000000.json");
  EXPECT_EQ(notice.filename().string().find(':'), std::string::npos);

  const auto unix_identity = path_policy::FilesystemIdentity::unix_variant(0x10, 0x20);
  EXPECT_EQ(set_aside_notice_path(root_, unix_identity).filename().string(),
            "unix-v1-0000000000000010-0000000000000020.json");
  EXPECT_FALSE(fs::exists(root_ / "recovery-set-aside-v1"));
}

TEST_F(SetAsideTest, NoticesOfTheChatsFolderOrNoneWhenTheFileIsNotAList) {
  local_state::ChatRow chat;
  chat.folder_filesystem_identity = path_policy::FilesystemIdentity::unix_variant(0x10, 0x20);
  const fs::path file = set_aside_notice_path(root_, chat.folder_filesystem_identity);
  EXPECT_TRUE(read_set_aside_notices(root_, chat).empty());
  fs::create_directories(file.parent_path());
  const auto notices_of = [&](const std::string& text) {
    std::ofstream(file, std::ios::trunc) << text;
    return read_set_aside_notices(root_, chat);
  };
  EXPECT_EQ(notices_of(R"([
  {"kind": "asset_import", "family": "generated", "code": "c1", "at": "2026-01-01T00:00:00+00:00"},
  {"kind": "world_change", "code": "c2", "at": "2026-01-02T00:00:00.123+00:00"}
])"),
            (std::vector<SetAsideNotice>{{"asset_import", "c1", "2026-01-01T00:00:00+00:00", "generated"},
                                         {"world_change", "c2", "2026-01-02T00:00:00.123+00:00", std::nullopt}}));
  for (const char* bad : {"", "{}", "[1]", R"([{"kind":"asset_import","code":"c"}])", "[{\"kind\":\"x\"", R"([{"kind":"a","code":"c","at":"t","family":3}])"}) {
    EXPECT_TRUE(notices_of(bad).empty()) << bad;
  }
}

}  // namespace
}  // namespace quillory::assets
