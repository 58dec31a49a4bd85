// The chat module registers its own commands; the program hands it the database path.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "chat/command_records.h"
#include "chat/commands.h"
#include "dispatch/call_fixture.h"
#include "dispatch/dispatcher.h"
#include "support/mkdtemp_folder.h"

namespace quillory::chat {
namespace {

using dispatch::CommandAnswer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ChatCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-chat-commands-");
    ASSERT_FALSE(folder_.empty());
    register_commands(dispatcher_, ChatCommandHooks{.database_path = [this](const dispatch::CommandCall&)
                                                        -> common::Result<fs::path> {
                                                      if (!db_path_) return common::fail("state_missing");
                                                      return *db_path_;
                                                    }});
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  CommandAnswer call(const std::string& command, nlohmann::json arguments) {
    dispatch::CommandCall made;
    made.command = command;
    made.body.value = std::move(arguments);
    return dispatch::call_testing::submit_and_wait(dispatcher_, std::move(made));
  }

  fs::path folder_;
  std::optional<fs::path> db_path_;
  dispatch::AsyncRuntime runtime_{dispatch::AsyncRuntimeOptions{.workers = 1, .blocking_threads_max = 4}};
  dispatch::Dispatcher dispatcher_{runtime_};
};

TEST_F(ChatCommandsTest, RegistersItsCommandsAndAsksTheProgramForTheDatabase) {
  EXPECT_TRUE(dispatcher_.is_registered("set_pending_dock_panel"));
  EXPECT_EQ(dispatcher_.registered_count(), 2u);
  EXPECT_EQ(call("set_close_during_turn", {{"choice", "keep"}}), (CommandAnswer{false, "state_missing"}));
  db_path_ = folder_ / "state" / "local-state-v1.sqlite3";
  EXPECT_EQ(call("set_close_during_turn", {{"choice", "keep"}}), (CommandAnswer{true, R"("keep")"}));
  EXPECT_EQ(call("set_close_during_turn", {{"choice", 1}}).ok, false);
  EXPECT_EQ(call("set_pending_dock_panel", {{"chatId", "c1"}, {"panel", "p"}}), (CommandAnswer{true, "null"}));
}

TEST(ChatRecords, SnapshotKnownMessagesAndAgentRefusal) {
  dispatch::CommandCall known;
  known.command = "app_snapshot";
  known.body.value = nlohmann::json{{"messagesAfter", {{"known", {{{"id", "m1"}, {"revision", 3}}}}}}};
  EXPECT_EQ(dispatch::read_argument<std::optional<MessagesAfter>>(known, "messagesAfter").value(),
            (MessagesAfter{std::nullopt, {KnownMessage{"m1", 3}}}));
  EXPECT_EQ(dispatch::read_json<KnownMessage>({{"id", "m"}, {"revision", -1}}).error().text(),
            "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(dispatch::enum_text(ClaudeCodeRefusal::org_not_allowed), "org_not_allowed");
}

}  // namespace
}  // namespace quillory::chat
