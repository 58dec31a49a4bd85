// Deleting chats, and deleting a game with its chats: the reports, the rows, the trash.

#include "director/deletion_reports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "director/history_gate.h"
#include "lifecycle_fixture.h"
#include "local_state/chats.h"
#include "local_state/settings.h"
#include "local_state/connection.h"
#include "support/mkdtemp_folder.h"
#include "support/trash_home.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;
using test_support::TrashHome;

class DeletionReports : public ::testing::Test {
 protected:
  void SetUp() override {
    TrashHome::data_home();
    base_ = test_support::make_temp_folder("quillory-deletion-");
    ASSERT_FALSE(base_.empty());
    game_name_ = base_.filename().string() + "-Cave";
    fs::create_directories(game() / "scenes");
    std::ofstream(game() / "project.godot") << "config_version=5\n";
    fs::create_directory(base_ / "Other");
  }
  void TearDown() override { test_support::remove_temp_folder(base_); }

  fs::path game() const { return base_ / game_name_; }
  fs::path db_path() const { return base_ / "support" / "local-state-v1.sqlite3"; }
  fs::path support() const { return base_ / "support"; }

  local_state::LocalStateConnection open() {
    auto connection = local_state::open_local_state_db(db_path());
    if (!connection) {
      ADD_FAILURE() << connection.error().text();
      std::abort();
    }
    return std::move(*connection);
  }
  std::string make_chat(const fs::path& folder) {
    auto connection = open();
    auto chat = local_state::insert_chat_row(connection, "Chat", folder.string(),
                                             path_policy::FilesystemIdentity::unix_variant(1, ++inode_), std::nullopt);
    if (!chat) {
      ADD_FAILURE() << chat.error().text();
      std::abort();
    }
    return chat->id;
  }
  bool chat_exists(const std::string& chat_id) {
    auto connection = open();
    auto chat = local_state::get_chat(connection, chat_id);
    return chat && chat->has_value();
  }
  // A clean-up that counts its calls and answers as told.
  DirectorHistoryCleanup cleanup(bool succeeds) {
    return [this, succeeds](const fs::path& db, const fs::path& folder) -> common::Result<void> {
      ++cleanups_;
      EXPECT_EQ(db, db_path());
      EXPECT_EQ(folder, support());
      if (!succeeds) return common::fail("local_director_history_cleanup_failed:busy");
      return common::ok();
    };
  }
  ProjectDeleteRequest project_request(std::vector<std::string> chat_ids) const {
    return {std::move(chat_ids), db_path(), support(), game().string(), false};
  }

  fs::path base_;
  std::string game_name_;
  std::uint64_t inode_ = 0;
  int cleanups_ = 0;
};

// Behind the gate with nothing running the deletion holds the history alone, so the director's
// own clean-up runs: with nothing left to clean it completes; when the clean-up refuses (a
// marker naming no valid chat) the report stays pending and the rows are still gone.
TEST_F(DeletionReports, TheGatedDeletionsRunTheDirectorsOwnCleanup) {
  director::testing::NoSystemBus no_bus;
  DirectorLifecycle lifecycle;
  const std::string first = make_chat(game());
  auto report = delete_chats_with_history_gate(lifecycle, {first}, {db_path(), {first}, support()});
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->history_cleanup, "complete");
  EXPECT_FALSE(chat_exists(first));

  const std::string second = make_chat(game());
  {
    auto connection = open();
    ASSERT_TRUE(local_state::write_setting(connection, "director-history-cleanup-pending-v1:chat:x", "a/b").has_value());
  }
  auto project = delete_project_with_history_gate(lifecycle, {second}, project_request({second}));
  ASSERT_TRUE(project) << project.error().text();
  EXPECT_EQ(project->history_cleanup, "pending");
  EXPECT_FALSE(chat_exists(second));
  EXPECT_FALSE(fs::exists(game()));
}

TEST_F(DeletionReports, LocalChatsCleanHistoryOnlyWhenHeldAlone) {
  struct Case {
    bool exclusive;
    bool cleanup_succeeds;
    const char* history;
    int cleanups;
  };
  const Case cases[] = {
      {false, true, "pending", 0},  // a turn runs in another chat
      {true, true, "complete", 1},
      {true, false, "pending", 1},  // a failed clean-up is no error
  };
  for (const auto& c : cases) {
    cleanups_ = 0;
    const std::vector<std::string> ids{make_chat(game()), make_chat(game())};
    auto report = delete_local_chats({db_path(), ids, support()}, c.exclusive, cleanup(c.cleanup_succeeds));
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(report->deleted_chat_ids, ids);
    EXPECT_EQ(report->history_cleanup, c.history);
    EXPECT_EQ(cleanups_, c.cleanups);
    EXPECT_FALSE(chat_exists(ids[0]));
    EXPECT_FALSE(chat_exists(ids[1]));
    EXPECT_EQ(to_json(*report).dump(),
              R"({"schemaVersion":"quillory.localChatDelete.v1","deletedChatIds":[")" + ids[0] + R"(",")" + ids[1] +
                  R"("],"historyCleanup":")" + c.history + R"("})");
  }
  auto refused = delete_local_chats({db_path(), {"not a chat"}, support()}, true, cleanup(true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "chat_delete_id_invalid");
}

TEST_F(DeletionReports, ProjectWithoutChatsAndMissingFolderTouchesNothing) {
  ProjectDeleteRequest request = project_request({});
  request.folder_path = (base_ / "Gone").string();
  request.folder_missing = true;
  auto report = delete_project_chats(request, false, cleanup(true));
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(*report, (ProjectDeleteReport{{}, "complete", true}));
  EXPECT_EQ(to_json(*report).dump(),
            R"({"schemaVersion":"quillory.projectDelete.v1","deletedChatIds":[],"historyCleanup":"complete",)"
            R"("folderMissing":true})");
  EXPECT_EQ(cleanups_, 0);
  EXPECT_TRUE(fs::exists(game() / "project.godot"));
  EXPECT_FALSE(fs::exists(TrashHome::trashed("Gone")));
}

TEST_F(DeletionReports, ChatOfAnotherFolderRefusedBeforeTheTrash) {
  const std::string own = make_chat(game());
  const std::string foreign = make_chat(base_ / "Other");
  auto report = delete_project_chats(project_request({own, foreign}), true, cleanup(true));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().text(), "project_delete_chat_elsewhere");
  EXPECT_TRUE(fs::exists(game() / "project.godot"));
  EXPECT_FALSE(fs::exists(TrashHome::trashed(game_name_)));
  EXPECT_TRUE(chat_exists(own));
  EXPECT_TRUE(chat_exists(foreign));
  EXPECT_EQ(cleanups_, 0);
}

TEST_F(DeletionReports, TrashedFolderLiesInTheTrashAndItsRowsAreGone) {
  // The folder as written with a trailing separator is still the same place.
  const std::string first = make_chat(game().string() + "/");
  const std::string second = make_chat(game());
  const std::string vanished = "chat_0000000000000000000000000000";  // passed over by the folder check
  const std::vector<std::string> ids{second, vanished, first};
  auto report = delete_project_chats(project_request(ids), true, cleanup(true));
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(*report, (ProjectDeleteReport{ids, "complete", false}));
  EXPECT_FALSE(fs::exists(game()));
  EXPECT_TRUE(fs::exists(TrashHome::trashed(game_name_) / "project.godot"));
  EXPECT_TRUE(fs::exists(TrashHome::trash_info(game_name_)));
  EXPECT_FALSE(chat_exists(first));
  EXPECT_FALSE(chat_exists(second));
  EXPECT_EQ(cleanups_, 1);
}

TEST_F(DeletionReports, RowsThatCannotGoAfterTheTrashAreReported) {
  auto report = delete_project_chats(project_request({"chat bad"}), false, cleanup(true));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().text(), "project_deleted_chats_kept: chat_delete_id_invalid");
  EXPECT_TRUE(fs::exists(TrashHome::trash_info(game_name_)));
}

TEST_F(DeletionReports, FailedTrashMoveDeletesNothing) {
  const std::string chat = make_chat(base_ / "Gone");
  ProjectDeleteRequest request = project_request({chat});
  request.folder_path = (base_ / "Gone").string();
  auto report = delete_project_chats(request, true, cleanup(true));
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().text().starts_with("project_delete_trash_failed: ")) << report.error().text();
  EXPECT_TRUE(chat_exists(chat));
}

}  // namespace
}  // namespace quillory::director
