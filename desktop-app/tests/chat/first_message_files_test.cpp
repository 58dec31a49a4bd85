// First-message files copied into the chat's game, never over anything already there.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "chat/first_message_files.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "path_policy/project_root.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::chat {
namespace {

namespace fs = std::filesystem;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";

class FirstMessageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-first-files-");
    ASSERT_FALSE(folder_.empty());
    fs::create_directories(folder_ / "game");
    fs::create_directories(folder_ / "one");
    fs::create_directories(folder_ / "two");
    std::ofstream(folder_ / "one/a.png", std::ios::binary) << kPng;
    std::ofstream(folder_ / "two/a.png", std::ios::binary) << kPng + "2";
    auto root = path_policy::open_project_root((folder_ / "game").string());
    ASSERT_TRUE(root);
    auto connection = local_state::open_local_state_db(folder_ / "state.db");
    ASSERT_TRUE(connection) << connection.error().text();
    auto chat = local_state::insert_chat_row(*connection, "Game", (folder_ / "game").string(), root->identity(),
                                             std::nullopt);
    ASSERT_TRUE(chat) << chat.error().text();
    chat_id_ = chat->id;
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  common::Result<std::vector<std::string>> copy(std::vector<std::string> paths) {
    return copy_first_message_files(folder_ / "state.db", chat_id_, paths);
  }

  fs::path folder_;
  std::string chat_id_;
};

TEST_F(FirstMessageFilesTest, SameNameTwiceGetsTheNextFreeName) {
  auto copied = copy({(folder_ / "one/a.png").string(), (folder_ / "two/a.png").string()});
  ASSERT_TRUE(copied) << copied.error().text();
  EXPECT_EQ(*copied, (std::vector<std::string>{"res://references/a.png", "res://references/a (2).png"}));
  EXPECT_EQ(test_support::read_text(folder_ / "game/references/a.png"), kPng);
  EXPECT_EQ(test_support::read_text(folder_ / "game/references/a (2).png"), kPng + "2");
}

TEST_F(FirstMessageFilesTest, ALinkOrFifoUnderACandidateNameIsNeverReplaced) {
  fs::create_directories(folder_ / "game/references");
  std::ofstream(folder_ / "elsewhere.png") << "someone's";
  fs::create_symlink(folder_ / "elsewhere.png", folder_ / "game/references/a.png");
  ASSERT_EQ(::mkfifo((folder_ / "game/references/a (2).png").c_str(), 0600), 0);
  auto copied = copy({(folder_ / "one/a.png").string()});
  ASSERT_TRUE(copied) << copied.error().text();
  EXPECT_EQ(*copied, (std::vector<std::string>{"res://references/a (3).png"}));
  EXPECT_TRUE(fs::is_symlink(folder_ / "game/references/a.png"));
  EXPECT_EQ(test_support::read_text(folder_ / "elsewhere.png"), "someone's");
  EXPECT_TRUE(fs::is_fifo(folder_ / "game/references/a (2).png"));
}

TEST_F(FirstMessageFilesTest, EveryCandidateTakenFailsWithoutReplacingOne) {
  fs::create_directories(folder_ / "game/references");
  std::ofstream(folder_ / "game/references/a.png") << "kept";
  for (int n = 2; n <= 999; ++n) std::ofstream(folder_ / "game/references" / ("a (" + std::to_string(n) + ").png"));
  auto copied = copy({(folder_ / "one/a.png").string()});
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().text(), "first_message_files_name_exhausted");
  EXPECT_EQ(test_support::read_text(folder_ / "game/references/a.png"), "kept");
}

TEST_F(FirstMessageFilesTest, AMovedGameFolderOrMissingChatWritesNothing) {
  fs::rename(folder_ / "game", folder_ / "moved");
  auto copied = copy({(folder_ / "one/a.png").string()});
  ASSERT_FALSE(copied);
  EXPECT_FALSE(fs::exists(folder_ / "moved/references"));
  EXPECT_FALSE(fs::exists(folder_ / "game"));

  chat_id_ = "00000000-0000-4000-8000-000000000000";
  auto missing = copy({(folder_ / "one/a.png").string()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "first_message_files_chat_missing");
}

TEST(FirstMessageNamesTest, CopyNamesAndWorldKinds) {
  EXPECT_EQ(first_message_copy_name(""), "file");
  EXPECT_EQ(first_message_copy_name(" a:b?|\"c\x01.png "), "a_b___c_.png");
  EXPECT_EQ(first_message_copy_name("   "), "file");
  EXPECT_EQ(first_message_copy_name(" \t "), "_");
  using native::WorldKind;
  EXPECT_EQ(parse_world_kind(std::nullopt), WorldKind::unset);
  EXPECT_EQ(parse_world_kind(" unset "), WorldKind::unset);
  EXPECT_EQ(parse_world_kind(""), WorldKind::unset);
  EXPECT_EQ(parse_world_kind(" 3d "), WorldKind::three_d);
  EXPECT_EQ(parse_world_kind("2d"), WorldKind::two_d);
  EXPECT_EQ(parse_world_kind("3D"), std::nullopt);
}

TEST(ProjectChatCreationTest, WorldKindIsCheckedFirstAndAFailingWorkerIsReported) {
  bool ran = false;
  auto refused = run_project_chat_creation("3D", [&](native::WorldKind) -> common::Result<native::CreatedProjectChat> {
    ran = true;
    return common::fail("x");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "project_world_kind_unrecognised");
  EXPECT_FALSE(ran);

  testing::internal::CaptureStderr();
  auto panicked = run_project_chat_creation(" 3d ", [&](native::WorldKind kind) -> common::Result<native::CreatedProjectChat> {
    if (kind == native::WorldKind::three_d) throw std::runtime_error("boom");
    return common::fail("x");
  });
  (void)testing::internal::GetCapturedStderr();
  ASSERT_FALSE(panicked);
  EXPECT_EQ(panicked.error().text(), "project_create_worker_panicked");

  auto unbuilt = create_project_chat_worker("/nonexistent/state.db", "Game", "/nonexistent", std::nullopt);
  ASSERT_FALSE(unbuilt);
  EXPECT_EQ(unbuilt.error().text(), "create_project_with_chat_not_built");
}

}  // namespace
}  // namespace quillory::chat
