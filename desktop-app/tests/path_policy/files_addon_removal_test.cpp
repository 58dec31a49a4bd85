// The rooms add-on removal with files an editor still needs, the builder extension list, and
// the folder copy into a project.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files_fixture.h"
#include "path_policy/addon_removal.h"

namespace quillory::path_policy {
namespace {

using files_testing::FilesFolder;
using folder_testing::error_of;
namespace fs = std::filesystem;

using AddonRemoval = FilesFolder;

TEST_F(AddonRemoval, MissingFolderLeavesNothing) {
  auto left = remove_rooms_addon_folder(root(), nullptr);
  ASSERT_TRUE(left) << error_of(left);
  EXPECT_TRUE(left->empty());
}

TEST_F(AddonRemoval, RemovesEverythingWithoutAnEditor) {
  write_file("addons/quillory_rooms/a/b/c.gd", "x");
  write_file("addons/quillory_rooms/plugin.cfg", "x");
  fs::create_directories(at("addons/quillory_rooms/empty/deeper"));
  auto left = remove_rooms_addon_folder(root(), nullptr);
  ASSERT_TRUE(left) << error_of(left);
  EXPECT_TRUE(left->empty());
  EXPECT_EQ(names_in(at("addons")), std::vector<std::string>{});
}

TEST_F(AddonRemoval, KeptFilesAreReportedSorted) {
  for (const char* file : {"addons/quillory_rooms/z.dll", "addons/quillory_rooms/bin/lib.so",
                           "addons/quillory_rooms/bin/a.so", "addons/quillory_rooms/script.gd",
                           "addons/quillory_rooms/docs/readme.md"}) {
    write_file(file, "x");
  }
  std::vector<std::string> asked;
  auto left = remove_rooms_addon_folder(root(), [&](std::string_view path) {
    asked.emplace_back(path);
    return path.ends_with(".so") || path.ends_with(".dll");
  });
  ASSERT_TRUE(left) << error_of(left);
  EXPECT_EQ(*left, (std::vector<std::string>{"addons/quillory_rooms/bin/a.so", "addons/quillory_rooms/bin/lib.so",
                                             "addons/quillory_rooms/z.dll"}));
  EXPECT_EQ(asked.size(), 5U);
  EXPECT_FALSE(fs::exists(at("addons/quillory_rooms/docs")));
  EXPECT_FALSE(fs::exists(at("addons/quillory_rooms/script.gd")));
  EXPECT_EQ(list_leftover_addon_files(project_path().string(), "addons/quillory_rooms").size(), 3U);
}

TEST_F(AddonRemoval, ExtensionListTable) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::optional<std::string> after;  // none: the file is gone
  };
  const std::string entry = "res://stage_generated/quillory_builder.gdextension";
  const std::vector<Case> cases = {
      {"missing", std::nullopt, std::nullopt},
      {"only the builder", entry + "\n", std::nullopt},
      {"uid counts too", entry + ".uid\r\n", std::nullopt},
      {"others kept", "  res://a.gdextension \r\n\r\n" + entry + "\r\nres://b.gdextension",
       "res://a.gdextension\nres://b.gdextension\n"},
      {"without the builder untouched", "res://a.gdextension\r\n\r\n", "res://a.gdextension\r\n\r\n"},
  };
  for (const Case& c : cases) {
    fs::remove(at(kExtensionListPath));
    if (c.before) write_file(kExtensionListPath, *c.before);
    ASSERT_TRUE(unstage_builder_extension_entry(root())) << c.name;
    if (c.after) {
      EXPECT_EQ(read_file(kExtensionListPath), *c.after) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(at(kExtensionListPath))) << c.name;
    }
  }
  EXPECT_EQ(builder_extension_unstage_error("d").text(), "builder_extension_unstage_failed:d");
  EXPECT_EQ(run_override_theirs_remove_error("d").text(), "run_override_theirs_remove_failed:d");
}

TEST_F(AddonRemoval, FolderCopy) {
  const fs::path source = base_ / "source";
  write_path(source / "plugin.cfg", "cfg");
  write_path(source / "bin/lib.so", "lib");
  write_path(source / ".godot/cache", "x");
  write_path(source / "bin/.DS_Store", "x");
  write_path(source / "skip/me.txt", "x");
  write_path(source / "mine.txt", "theirs");
  write_file("addons/r/mine.txt", "mine");
  const auto include = [](std::string_view name) { return name != "skip"; };
  const auto keep = [](std::string_view destination) { return destination == "addons/r/mine.txt"; };
  auto copied = copy_folder_tree(source.string(), "addons/r", root(), include, keep);
  ASSERT_TRUE(copied) << error_of(copied);
  EXPECT_EQ(*copied, 2U);
  EXPECT_EQ(read_file("addons/r/plugin.cfg"), "cfg");
  EXPECT_EQ(read_file("addons/r/bin/lib.so"), "lib");
  EXPECT_EQ(read_file("addons/r/mine.txt"), "mine");
  EXPECT_EQ(names_in(at("addons/r")), (std::vector<std::string>{"bin", "mine.txt", "plugin.cfg"}));
  EXPECT_EQ(names_in(at("addons/r/bin")), std::vector<std::string>{"lib.so"});
  auto again = copy_folder_tree(source.string(), "addons/r", root(), include, keep);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0U);
  EXPECT_TRUE(error_of(copy_folder_tree((base_ / "absent").string(), "", root(), include, keep))
                  .starts_with("rooms_addon_read_failed:"));
  EXPECT_EQ(rooms_addon_write_error("a/b", "d").text(), "rooms_addon_write_failed:a/b:d");
}

}  // namespace
}  // namespace quillory::path_policy
