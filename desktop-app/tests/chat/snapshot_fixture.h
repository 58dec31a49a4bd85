#pragma once
// A state database at the current schema and real game folders in a fresh temporary folder, with
// the files a running turn leaves in the support folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "chat/app_snapshot.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/director_operations.h"
#include "local_state/ids.h"
#include "local_state/messages.h"
#include "path_policy/project_root.h"
#include "support/mkdtemp_folder.h"

namespace quillory::chat::testing {

namespace fs = std::filesystem;

template <class T>
T must(common::Result<T> result) {
  if (!result) {
    ADD_FAILURE() << result.error().text();
    std::abort();
  }
  return std::move(*result);
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-snapshot-");
    ASSERT_FALSE(folder_.empty());
    support_ = folder_ / "support";
    db_path_ = support_ / "local-state-v1.sqlite3";
    connection_.emplace(must(local_state::open_local_state_db(db_path_)));
  }
  void TearDown() override {
    connection_.reset();
    test_support::remove_temp_folder(folder_);
  }

  local_state::LocalStateConnection& db() { return *connection_; }

  // A real game folder, recorded with its real identity.
  local_state::ChatRow make_chat(const std::string& name, std::optional<std::string> project_identity = std::nullopt) {
    const fs::path game = folder_ / "games" / name;
    fs::create_directories(game);
    auto root = must(path_policy::open_project_root(game.string()));
    return must(local_state::insert_chat_row(db(), name, game.string(), root.identity(), project_identity));
  }

  local_state::MessageRow post(const local_state::ChatRow& chat, const std::string& text) {
    return must(local_state::insert_chat_message(db(), chat.id, "user", text));
  }

  std::string start_turn(const local_state::ChatRow& chat) {
    std::string operation_id = local_state::new_director_operation_id();
    (void)must(local_state::record_director_turn_start(db(), chat.id, operation_id, "make a game", {},
                                                       local_state::DirectorTurnKind::build));
    return operation_id;
  }

  void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // The live state file of a running turn, with `extra` members after the least ones.
  void write_live_state(const std::string& operation_id, const std::string& extra) {
    write_file(support_ / "director-turn-live-v1" / (operation_id + ".json"), R"({"atMs":1,"silence":{})" + extra + "}");
  }

  AppSnapshot build(AppSnapshotRequest request, const ProjectScanner& scan = default_project_scanner()) {
    request.db_path = db_path_;
    if (!request.support_folder) request.support_folder = support_;
    return must(build_app_snapshot(request, scan));
  }

  fs::path folder_;
  fs::path support_;
  fs::path db_path_;
  std::optional<local_state::LocalStateConnection> connection_;
};

}  // namespace quillory::chat::testing
