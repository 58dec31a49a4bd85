#pragma once
// A state database in a fresh temporary folder, with helpers to make chats and turns.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/director_operations.h"
#include "local_state/ids.h"
#include "path_policy/identity.h"
#include "support/mkdtemp_folder.h"

namespace quillory::local_state::testing {

inline std::string error_text_of(const common::ErrorText& error) { return error.text(); }
inline std::string error_text_of(const SqliteError& error) { return error.message; }

// Unwraps a Result in a test, failing with the error text.
#define ASSERT_OK_AND_ASSIGN(lhs, expr)                                          \
  auto lhs##_result = (expr);                                                    \
  ASSERT_TRUE(lhs##_result.has_value()) << error_text_of(lhs##_result.error());  \
  auto lhs = std::move(*lhs##_result)

#define EXPECT_ERROR(expr, expected_text)                                        \
  do {                                                                           \
    auto expect_error_result = (expr);                                           \
    ASSERT_FALSE(expect_error_result.has_value());                               \
    EXPECT_EQ(expect_error_result.error().text(), (expected_text));              \
  } while (false)

inline path_policy::FilesystemIdentity folder_identity(std::uint64_t inode) {
  return path_policy::FilesystemIdentity::unix_variant(0x42, inode);
}

class LocalStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-local-state-");
    ASSERT_FALSE(folder_.empty());
    db_path_ = folder_ / "support" / "local-state-v1.sqlite3";
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  LocalStateConnection open() {
    auto connection = open_local_state_db(db_path_);
    if (!connection) {
      ADD_FAILURE() << connection.error().text();
      std::abort();
    }
    return std::move(*connection);
  }

  ChatRow make_chat(LocalStateConnection& connection, std::uint64_t folder_inode = 7,
                    const std::string& title = "New chat") {
    auto chat = insert_chat_row(connection, title, "/games/g" + std::to_string(folder_inode),
                                folder_identity(folder_inode), std::nullopt);
    if (!chat) {
      ADD_FAILURE() << chat.error().text();
      std::abort();
    }
    return *chat;
  }

  // A running message turn of the chat; gives the operation id.
  std::string start_turn(LocalStateConnection& connection, const std::string& chat_id,
                         DirectorTurnKind kind = DirectorTurnKind::build) {
    std::string operation_id = new_director_operation_id();
    auto started = record_director_turn_start(connection, chat_id, operation_id, "make a game", {}, kind);
    if (!started) {
      ADD_FAILURE() << started.error().text();
      std::abort();
    }
    return operation_id;
  }

  std::filesystem::path folder_;
  std::filesystem::path db_path_;
};

// LocalStateTest with one connection to the database open for each test.
class ConnectedLocalStateTest : public LocalStateTest {
 protected:
  void SetUp() override {
    LocalStateTest::SetUp();
    connection_.emplace(open());
  }
  void TearDown() override {
    connection_.reset();
    LocalStateTest::TearDown();
  }
  LocalStateConnection& db() { return *connection_; }

  std::optional<LocalStateConnection> connection_;
};

}  // namespace quillory::local_state::testing
