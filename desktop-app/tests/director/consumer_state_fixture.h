#pragma once
// A real game folder and state database with one chat on that folder, and a turn output state
// pointing at both; helpers to read the chat, the settings and the event outbox back.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "director/director_fixture.h"
#include "director/turn_output_state.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/messages.h"
#include "support/product_events.h"

namespace quillory::director::testing {

class ConsumerState : public DirectorFolder {
 protected:
  void SetUp() override {
    DirectorFolder::SetUp();
    db_ = base() / "support" / "local-state-v1.sqlite3";
    auto connection = db();
    auto chat = local_state::insert_chat_row(connection, "New chat", game().path(), game().identity(), std::nullopt);
    ASSERT_TRUE(chat) << chat.error().text();
    chat_id_ = chat->id;
    state_.state_database = db_;
    state_.chat_id = chat_id_;
    state_.project_folder = game().path();
    state_.own_ai_label = "claude";
    state_.turn.turn_key = "op-1";
    state_.turn.control = std::make_shared<OperationControl>();
  }

  local_state::LocalStateConnection db() {
    auto connection = local_state::open_local_state_db(db_);
    if (!connection) {
      ADD_FAILURE() << connection.error().text();
      std::abort();
    }
    return std::move(*connection);
  }

  // Runs one statement of the test's own (a trigger that makes a write fail, a raw row).
  void execute(std::string_view sql, const std::vector<local_state::SqlValue>& parameters = {}) {
    auto connection = db();
    auto done = local_state::execute_statement(connection, sql, parameters);
    ASSERT_TRUE(done) << done.error().message;
  }

  local_state::ChatRow chat() {
    auto connection = db();
    auto row = local_state::get_chat(connection, chat_id_);
    if (!row || !*row) {
      ADD_FAILURE() << "the test chat is gone";
      std::abort();
    }
    return **row;
  }

  std::vector<local_state::MessageRow> messages() {
    auto connection = db();
    auto rows = local_state::list_chat_messages(connection, chat_id_);
    EXPECT_TRUE(rows) << error_of(rows);
    return rows ? *rows : std::vector<local_state::MessageRow>{};
  }

  // The metadata of every queued product event of that name, oldest first.
  std::vector<nlohmann::json> events(std::string_view name) { return test_support::queued_product_events(db_, name); }

  std::filesystem::path db_;
  std::string chat_id_;
  TurnOutputState state_;
};

}  // namespace quillory::director::testing
