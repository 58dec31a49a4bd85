#pragma once
// A support folder with a state database, job roots and journals written the way the turn body
// writes them, for the journal, reaper and reconciliation tests.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/director_operations.h"
#include "local_state/ids.h"
#include "path_policy/file_facts.h"
#include "path_policy/project_root.h"
#include "stage_host/operation_journal_files.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::stage_host::testing {

namespace fs = std::filesystem;

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support_ = test_support::make_temp_folder("quillory-journal-");
    ASSERT_FALSE(support_.empty());
    support_ = fs::canonical(support_);
    fs::create_directories(jobs());
  }
  void TearDown() override { test_support::remove_temp_folder(support_); }

  fs::path jobs() const { return support_ / "director-operation-jobs-v1"; }
  fs::path journals() const { return support_ / std::string(kOperationJournalDirectoryName); }
  fs::path db() const { return support_ / "local-state-v1.sqlite3"; }

  static path_policy::FilesystemIdentity identity_of(const fs::path& folder) {
    auto root = path_policy::open_project_root(folder.string());
    EXPECT_TRUE(root) << folder;
    return root ? root->identity() : path_policy::FilesystemIdentity();
  }

  // A job root for a new operation and the body that names it.
  turn_records::OperationProcessBody new_operation(const std::string& chat_id = "chat_x", std::uint32_t group = 4242) {
    turn_records::OperationProcessBody body;
    body.schema_version = std::string(turn_records::kOperationProcessJournalSchema);
    body.operation_id = local_state::new_director_operation_id();
    body.chat_id = chat_id;
    body.process_group_id = group;
    body.process_start_identity = "start-1";
    body.executable_path = "/opt/quillory/coordinator";
    const fs::path root = jobs() / body.operation_id;
    fs::create_directory(root);
    ::chmod(root.c_str(), 0700);
    body.job_root = root.string();
    body.job_root_identity = identity_of(root);
    return body;
  }

  void write(const turn_records::OperationProcessBody& body) {
    auto written = write_operation_process_journal(support_, body);
    ASSERT_TRUE(written) << written.error().text();
  }

public:
  fs::path journal_path(const turn_records::OperationProcessBody& body, std::uint32_t generation = 0) const {
    return journals() / (body.operation_id + "." + std::to_string(generation) + ".json");
  }

protected:
  // A file the journal code will open: owner-only, one name.
  static void put_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), 0600);
  }

  local_state::LocalStateConnection connect() {
    auto connection = local_state::open_local_state_db(db());
    EXPECT_TRUE(connection) << connection.error().text();
    return std::move(*connection);
  }

  std::string new_chat(local_state::LocalStateConnection& connection) {
    auto chat = local_state::insert_chat_row(connection, "New chat", "/games/g",
                                             path_policy::FilesystemIdentity::unix_variant(0x42, 7), std::nullopt);
    EXPECT_TRUE(chat) << chat.error().text();
    return chat->id;
  }

  fs::path support_;
};

}  // namespace quillory::stage_host::testing
