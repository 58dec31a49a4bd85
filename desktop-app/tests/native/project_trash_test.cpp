// Moving a game folder to the desktop's trash, and the retry of a folder in use.

#include "native/project_trash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/mkdtemp_folder.h"
#include "support/trash_home.h"

namespace quillory::native {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TrashHome;

class ProjectTrash : public ::testing::Test {
 protected:
  void SetUp() override {
    TrashHome::data_home();
    base_ = test_support::make_temp_folder("quillory-trash-");
    ASSERT_FALSE(base_.empty());
  }
  void TearDown() override { test_support::remove_temp_folder(base_); }
  fs::path base_;
};

TEST_F(ProjectTrash, FolderLiesInTheTrashWithItsInfoFile) {
  const std::string name = base_.filename().string() + "-Cave";
  const fs::path game = base_ / name;
  fs::create_directories(game / "scenes");
  std::ofstream(game / "project.godot") << "config_version=5\n";

  ASSERT_TRUE(trash_project_folder(game.string()));
  EXPECT_FALSE(fs::exists(game));
  EXPECT_TRUE(fs::exists(TrashHome::trashed(name) / "project.godot"));
  std::ifstream info(TrashHome::trash_info(name));
  const std::string record((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
  EXPECT_NE(record.find("[Trash Info]"), std::string::npos) << record;
  EXPECT_NE(record.find("Path="), std::string::npos) << record;
}

TEST_F(ProjectTrash, MissingFolderAndRelativePathFail) {
  auto missing = trash_project_folder((base_ / "gone").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("project_delete_trash_failed: g_file_trash ")) << missing.error().text();
  auto relative = trash_project_folder("games/Cave");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().text(), "pinned_windows_process_argument_path_invalid");
}

TEST_F(ProjectTrash, InUseRetriedEveryHalfSecondForTenSeconds) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use_clock(clock);
  int calls = 0;
  auto busy = trash_project_folder_with((base_ / "Cave").string(), [&](std::string_view) {
    ++calls;
    return std::expected<void, platform::TrashFailure>(
        std::unexpect, platform::TrashFailure{platform::TrashFailureKind::in_use, "Device or resource busy"});
  });
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text(), "project_folder_in_use: g_file_trash Device or resource busy");
  EXPECT_EQ(calls, 21);
  EXPECT_EQ(clock.total_slept(), 10s);
  for (auto sleep : clock.sleeps()) EXPECT_EQ(sleep, 500ms);
}

TEST_F(ProjectTrash, OtherOutcomesAreNotRetried) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use_clock(clock);
  const fs::path game = base_ / "Cave";
  fs::create_directory(game);
  struct Case {
    platform::TrashFailureKind kind;
    const char* expected;
  };
  const Case cases[] = {
      {platform::TrashFailureKind::cancelled, "project_delete_cancelled"},
      {platform::TrashFailureKind::failed, "project_delete_trash_failed: g_file_trash Trashing not supported"},
  };
  for (const auto& c : cases) {
    auto failed = trash_project_folder_with(game.string(), [&](std::string_view) {
      return std::expected<void, platform::TrashFailure>(std::unexpect,
                                                         platform::TrashFailure{c.kind, "Trashing not supported"});
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), c.expected);
  }
  // A move that claims success while the folder is still there is in use, and retried.
  int calls = 0;
  auto left = trash_project_folder_with(game.string(), [&](std::string_view) {
    ++calls;
    return std::expected<void, platform::TrashFailure>();
  });
  ASSERT_FALSE(left);
  EXPECT_EQ(left.error().text(), "project_folder_in_use: part of the folder is still there");
  EXPECT_EQ(calls, 21);
  EXPECT_TRUE(clock.total_slept() == 10s);
}

}  // namespace
}  // namespace quillory::native
