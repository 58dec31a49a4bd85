// The chat module registers its own commands; the program hands it the database path.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "chat/app_snapshot.h"
#include "chat/command_records.h"
#include "chat/commands.h"
#include "dispatch/call_fixture.h"
#include "dispatch/dispatcher.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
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
    register_commands(dispatcher_,
                      ChatCommandHooks{.database_path = [this](const dispatch::CommandCall&) -> common::Result<fs::path> {
                                         if (!db_path_) return common::fail("state_missing");
                                         return *db_path_;
                                       },
                                       .support_folder = [](const dispatch::CommandCall&) { return std::nullopt; },
                                       .editor_dock = [this](const dispatch::CommandCall&) { return dock_; },
                                       .first_full_snapshot_served = [this] { ++served_; }});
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
  std::shared_ptr<director::EditorDockSlot> dock_ = std::make_shared<director::EditorDockSlot>();
  std::atomic<int> served_{0};
  dispatch::AsyncRuntime runtime_{dispatch::AsyncRuntimeOptions{.workers = 1, .blocking_threads_max = 4}};
  dispatch::Dispatcher dispatcher_{runtime_};
};

TEST_F(ChatCommandsTest, RegistersItsCommandsAndAsksTheProgramForTheDatabase) {
  EXPECT_TRUE(dispatcher_.is_registered("set_pending_dock_panel"));
  EXPECT_TRUE(dispatcher_.is_registered("app_snapshot"));
  EXPECT_EQ(dispatcher_.registered_count(), 3u);
  EXPECT_EQ(call("set_close_during_turn", {{"choice", "keep"}}), (CommandAnswer{false, "state_missing"}));
  db_path_ = folder_ / "state" / "local-state-v1.sqlite3";
  EXPECT_EQ(call("set_close_during_turn", {{"choice", "keep"}}), (CommandAnswer{true, R"("keep")"}));
  EXPECT_EQ(call("set_close_during_turn", {{"choice", 1}}).ok, false);
  EXPECT_EQ(call("set_pending_dock_panel", {{"chatId", "c1"}, {"panel", "p"}}), (CommandAnswer{true, "null"}));
}

TEST_F(ChatCommandsTest, TheSnapshotTakesTheDocksChatAndRaisesTheFirstFullSignalOnce) {
  db_path_ = folder_ / "state" / "local-state-v1.sqlite3";
  std::string older;
  {
    auto connection = local_state::open_local_state_db(*db_path_).value();
    older = local_state::insert_chat_row(connection, "older", "/games/a", path_policy::FilesystemIdentity::unix_variant(1, 2),
                                         std::nullopt)
                .value()
                .id;
    std::this_thread::sleep_for(3ms);
    (void)local_state::insert_chat_row(connection, "newer", "/games/b", path_policy::FilesystemIdentity::unix_variant(1, 3),
                                       std::nullopt)
        .value();
  }
  const auto snapshot = [&](nlohmann::json arguments) {
    auto answer = call("app_snapshot", std::move(arguments));
    EXPECT_TRUE(answer.ok) << answer.text;
    return nlohmann::json::parse(answer.text);
  };

  auto chats_only = snapshot({{"chatsOnly", true}, {"editorChat", true}});
  EXPECT_EQ(chats_only["hostMode"], "app-window");
  EXPECT_EQ(chats_only["activeChat"]["title"], "newer");
  EXPECT_EQ(served_, 0);

  director::set_editor_dock(*dock_, director::EditorDock{older, 7, false});
  auto docked = snapshot({{"editorChat", true}, {"chatId", nullptr}});
  EXPECT_EQ(docked["activeChat"]["id"], older);
  EXPECT_EQ(docked["hostMode"], "editor-dock");
  EXPECT_EQ(docked["hostChatId"], older);
  EXPECT_EQ(docked["chatHost"], "dock");
  EXPECT_EQ(docked["activeChatFolderStatus"], "missing");
  EXPECT_EQ(served_, 1);

  director::set_editor_dock(*dock_, director::EditorDock{older, 7, true});
  auto windowed = snapshot({});
  EXPECT_EQ(windowed["activeChat"]["title"], "newer");
  EXPECT_EQ(windowed["chatHost"], "window");
  EXPECT_EQ(served_, 1);

  // An incremental read is not a full one.
  auto incremental = snapshot({{"messagesAfter", {{"known", nlohmann::json::array()}}}});
  EXPECT_EQ(incremental["activeProjectRead"], false);
  EXPECT_EQ(call("app_snapshot", {{"chatsOnly", "yes"}}).ok, false);
}

TEST(EditorDockRecord, CopiesOutliveTheRecord) {
  director::EditorDockSlot slot;
  EXPECT_EQ(director::current_editor_dock(slot), std::nullopt);
  director::set_editor_dock(slot, director::EditorDock{"chat_a", 9, false});
  auto copy = director::current_editor_dock(slot);
  director::set_editor_dock(slot, std::nullopt);
  EXPECT_EQ(copy, (director::EditorDock{"chat_a", 9, false}));
  EXPECT_EQ(director::current_editor_dock(slot), std::nullopt);
}

TEST(FirstFullSnapshot, OnlyTheFirstRaiseRuns) {
  FirstFullSnapshotSignal signal;
  int runs = 0;
  EXPECT_TRUE(signal.raise([&] { ++runs; }));
  EXPECT_FALSE(signal.raise([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(signal.raised());
}

TEST(ChatRecords, SnapshotKnownMessagesAndAgentRefusal) {
  dispatch::CommandCall known;
  known.command = "app_snapshot";
  known.body.value = nlohmann::json{{"messagesAfter", {{"known", {{{"id", "m1"}, {"revision", 3}}}}}}};
  EXPECT_EQ(dispatch::read_argument<std::optional<MessagesAfter>>(known, "messagesAfter").value(),
            (MessagesAfter{std::nullopt, {KnownMessage{"m1", 3}}}));
  EXPECT_EQ(dispatch::read_json<KnownMessage>({{"id", "m"}, {"revision", -1}}).value(), (KnownMessage{"m", -1}));
  EXPECT_FALSE(dispatch::read_json<KnownMessage>({{"id", "m"}, {"revision", 1.5}}).has_value());
  EXPECT_EQ(dispatch::enum_text(ClaudeCodeRefusal::org_not_allowed), "org_not_allowed");
}

}  // namespace
}  // namespace quillory::chat
