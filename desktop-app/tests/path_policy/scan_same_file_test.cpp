// Same-file checks, rename-new and the leftover stage-link sweep on real files.

#include <gtest/gtest.h>

#include "path_policy/same_file.h"
#include "scan_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace scan_testing;

class SameFileTest : public ScanFolder {
 protected:
  std::string check(std::string_view a, std::string_view b) const {
    auto same = project_rooted_same_file_check(root(), a, b);
    return same ? (*same ? "true" : "false") : same.error().text();
  }
};

TEST_F(SameFileTest, TwoNamesOfOneFileAndNothingElse) {
  write_file("file", "x");
  write_file("other", "x");
  make_folder("folder");
  make_hard_link("file", "dir-less-link");
  EXPECT_EQ(check("file", "dir-less-link"), "true");
  EXPECT_EQ(check("file", "other"), "false");
  EXPECT_EQ(check("other", "other"), "project_rooted_same_file_identity_invalid");
  EXPECT_EQ(check("folder", "file"), "project_rooted_same_file_identity_invalid");
  EXPECT_EQ(check("file", "missing"), "project_rooted_same_file_open_failed:No such file or directory (os error 2)");
  EXPECT_EQ(check("nowhere/file", "file"), "project_parent_open_failed:No such file or directory (os error 2)");

  make_hard_link("file", "third");
  EXPECT_EQ(check("file", "third"), "project_rooted_same_file_identity_invalid");
}

TEST_F(SameFileTest, RenameNewMovesFilesAndFoldersButNeverOverAnything) {
  write_file("src/file", "x");
  write_file("taken", "t");
  write_file("folder/inner", "i");
  EXPECT_TRUE(rename_new_by_handle_checked(root(), "src/file", "made/on/the/way/file"));
  EXPECT_EQ(read_file("made/on/the/way/file"), "x");
  EXPECT_TRUE(rename_new_by_handle_checked(root(), "folder", "moved-folder"));
  EXPECT_EQ(read_file("moved-folder/inner"), "i");
  EXPECT_EQ(error_of(rename_new_by_handle_checked(root(), "made/on/the/way/file", "taken")),
            "project_rooted_rename_new_failed:File exists (os error 17)");
  EXPECT_EQ(read_file("taken"), "t");
}

TEST(ScanStageLinkNames, OnlyTheLeftoverFormNamesABaseFile) {
  const std::string uuid = "0f8c2a9e-1b2c-4d5e-8f90-a1b2c3d4e5f6";
  struct Case {
    std::string name;
    std::optional<std::string> base;
  } cases[] = {
      {".scene.tscn.quillory-asset-" + uuid + "-17", "scene.tscn"},
      {".a.quillory-asset-0f8c2a9e1b2c4d5e8f90a1b2c3d4e5f6-3", "a"},
      {".a.quillory-asset-{" + uuid + "}-3", "a"},
      {".a.quillory-asset-urn:uuid:" + uuid + "-3", "a"},
      {".quillory-asset-" + uuid + "-17", std::nullopt},
      {".a.quillory-asset-not-a-uuid-17", std::nullopt},
      {".a.quillory-asset-" + uuid + "-", std::nullopt},
      {".a.quillory-asset-" + uuid + "-1x", std::nullopt},
      {".a.quillory-asset-dir-" + uuid + "-17", std::nullopt},
      {"a.quillory-asset-" + uuid + "-17", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(leftover_stage_link_base(c.name), c.base) << c.name;
}

TEST_F(SameFileTest, TheSweepRemovesStageLinksThatStillNameTheirBaseAndRetriesOnce) {
  const std::string link = ".scene.tscn.quillory-asset-0f8c2a9e-1b2c-4d5e-8f90-a1b2c3d4e5f6-17";
  write_file("scenes/scene.tscn", "s");
  make_hard_link("scenes/scene.tscn", "scenes/" + link);
  write_file(".own.quillory-asset-0f8c2a9e-1b2c-4d5e-8f90-a1b2c3d4e5f6-2", "a file of its own");

  int calls = 0;
  const std::function<common::Result<std::string>(const ProjectRoot&, std::optional<std::string_view>)> establish =
      [&](const ProjectRoot&, std::optional<std::string_view>) -> common::Result<std::string> {
    ++calls;
    if (fs::exists(at("scenes/" + link))) return common::fail("project_rooted_optional_read_identity_invalid.links");
    return std::string("bound");
  };
  auto bound = bind_local_asset_project_with_link_sweep<std::string>(root(), std::nullopt, establish);
  ASSERT_TRUE(bound) << error_of(bound);
  EXPECT_EQ(*bound, "bound");
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(fs::exists(at("scenes/" + link)));
  EXPECT_EQ(read_file("scenes/scene.tscn"), "s");
  EXPECT_TRUE(fs::exists(at(".own.quillory-asset-0f8c2a9e-1b2c-4d5e-8f90-a1b2c3d4e5f6-2")));

  // Nothing left to remove: the first failure stands and there is no second try.
  calls = 0;
  const std::function<common::Result<std::string>(const ProjectRoot&, std::optional<std::string_view>)> failing =
      [&](const ProjectRoot&, std::optional<std::string_view>) -> common::Result<std::string> {
    ++calls;
    return common::fail("project_rooted_optional_read_identity_invalid.links");
  };
  EXPECT_EQ(error_of(bind_local_asset_project_with_link_sweep<std::string>(root(), "id", failing)),
            "project_rooted_optional_read_identity_invalid.links");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quillory::path_policy
