#pragma once
// A real state database with one chat, a turn's output state pointing at it, and readers of
// the chat as the consumers left it. Every process-wide registry the consumers touch starts
// empty for each test.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "director/agent_calls.h"
#include "director/agent_file_leases.h"
#include "director/turn_asks.h"
#include "director/turn_output_state.h"
#include "director/turn_preparation.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/messages.h"
#include "path_policy/identity.h"
#include "stage_host/chat_pictures.h"
#include "support/mkdtemp_folder.h"

namespace quillory::director::testing {

namespace fs = std::filesystem;

class TurnOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_turn_registries_for_tests();
    reset_agent_calls_for_tests();
    reset_held_path_notices_for_tests();
    reset_ask_posted_hook_for_tests();
    stage_host::reset_chat_pictures_for_tests();
    folder_ = test_support::make_temp_folder("quillory-turn-output-");
    ASSERT_FALSE(folder_.empty());
    db_path_ = folder_ / "support" / "local-state-v1.sqlite3";
    chat_id_ = make_chat();
    state_ = make_state(chat_id_);
  }

  void TearDown() override { test_support::remove_temp_folder(folder_); }

  local_state::LocalStateConnection open() {
    auto connection = local_state::open_local_state_db(db_path_);
    if (!connection) {
      ADD_FAILURE() << connection.error().text();
      std::abort();
    }
    return std::move(*connection);
  }

  std::string make_chat() {
    static std::atomic<std::uint64_t> inode{100};
    auto connection = open();
    const std::uint64_t node = inode++;
    auto chat = local_state::insert_chat_row(connection, "New chat", "/games/g" + std::to_string(node),
                                             path_policy::FilesystemIdentity::unix_variant(0x42, node), std::nullopt);
    if (!chat) {
      ADD_FAILURE() << chat.error().text();
      std::abort();
    }
    return chat->id;
  }

  // A fresh state for a turn of the chat, with its own turn key and control.
  TurnOutputState make_state(const std::string& chat_id) {
    static std::atomic<int> next_turn{1};
    TurnOutputState state;
    state.state_database = db_path_;
    state.chat_id = chat_id;
    state.turn.turn_key = "op-" + std::to_string(next_turn++);
    state.turn.control = std::make_shared<OperationControl>();
    return state;
  }

  std::vector<local_state::MessageRow> messages(const std::string& chat_id) {
    auto connection = open();
    auto rows = local_state::list_chat_messages(connection, chat_id);
    if (!rows) {
      ADD_FAILURE() << rows.error().text();
      return {};
    }
    return std::move(*rows);
  }
  std::vector<local_state::MessageRow> messages() { return messages(chat_id_); }

  void stop() { request_operation_stop(*state_.turn.control); }

  fs::path folder_;
  fs::path db_path_;
  std::string chat_id_;
  TurnOutputState state_;
};

}  // namespace quillory::director::testing
