// Blocking-pool command bodies and shared command steps: the close-during-turn answer through
// the dispatcher, the scene list of a game folder, and the expansion of dropped folders.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "chat/commands.h"
#include "director/scene_list.h"
#include "dispatch/async_runtime.h"
#include "dispatch/call_fixture.h"
#include "dispatch/dispatcher.h"
#include "lib/app_state.h"
#include "lib/command_registration.h"
#include "lib/command_steps.h"
#include "local_state/connection.h"
#include "local_state/settings.h"
#include "native/commands.h"
#include "platform/fault_seam.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib {
namespace {

using namespace quillory::dispatch;
using chat::set_close_during_turn_body;
using director::list_game_scene_paths;
using native::expand_dropped_folders;
using native::write_dropped_paths;
using native::write_editor_host_close_answer;
using native::write_editor_open_answer;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

class WorkersBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-workers-bodies-");
    ASSERT_FALSE(folder_.empty());
    auto state = std::make_shared<AppState>();
    state->db_path = db_path();
    states_->manage(state);
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  // The answer of one call of `command` with `arguments`, made as the interface makes it.
  CommandAnswer call(const std::string& command, nlohmann::json arguments) {
    CommandCall made;
    made.command = command;
    made.body.value = std::move(arguments);
    made.states = states_;
    return dispatch::call_testing::submit_and_wait(*dispatcher_, std::move(made));
  }

  std::optional<std::string> stored_answer() {
    auto connection = local_state::open_local_state_db(db_path());
    EXPECT_TRUE(connection);
    auto row = local_state::read_setting(*connection, local_state::setting_keys::close_during_turn);
    EXPECT_TRUE(row);
    return *row;
  }

  fs::path db_path() const { return folder_ / "state" / "local-state-v1.sqlite3"; }

  fs::path folder_;
  AsyncRuntime runtime_{AsyncRuntimeOptions{.workers = 2, .blocking_threads_max = 8}};
  std::unique_ptr<Dispatcher> dispatcher_ = make_command_dispatcher(runtime_);
  std::shared_ptr<CommandStateRegistry> states_ = std::make_shared<CommandStateRegistry>();
};

TEST_F(WorkersBodiesTest, CloseDuringTurnStoresOnlyTheExactAnswersAndAnswersWhatReadsBack) {
  EXPECT_EQ(call("set_close_during_turn", {{"choice", "keep"}}), (CommandAnswer{true, R"("keep")"}));
  EXPECT_EQ(stored_answer(), std::optional<std::string>("keep"));
  EXPECT_EQ(call("set_close_during_turn", {{"choice", "quit"}}), (CommandAnswer{true, R"("quit")"}));
  EXPECT_EQ(call("set_close_during_turn", {{"choice", "ask"}}), (CommandAnswer{true, R"("ask")"}));
  EXPECT_EQ(stored_answer(), std::nullopt);
  EXPECT_EQ(call("set_close_during_turn", {{"choice", "keep"}}), (CommandAnswer{true, R"("keep")"}));
  EXPECT_EQ(call("set_close_during_turn", {{"choice", "Keep"}}), (CommandAnswer{true, R"("ask")"}));
  EXPECT_EQ(stored_answer(), std::nullopt);
}

TEST_F(WorkersBodiesTest, CloseDuringTurnAnswersTheDatabaseErrorUnchanged) {
  touch(folder_ / "blocked");
  auto direct = set_close_during_turn_body(folder_ / "blocked" / "local-state-v1.sqlite3", "keep");
  ASSERT_FALSE(direct);
  auto state = std::make_shared<AppState>();
  state->db_path = folder_ / "blocked" / "local-state-v1.sqlite3";
  states_ = std::make_shared<CommandStateRegistry>();
  states_->manage(state);
  EXPECT_EQ(call("set_close_during_turn", {{"choice", "keep"}}), (CommandAnswer{false, direct.error().text()}));
}

TEST_F(WorkersBodiesTest, SceneListNamesScriptsScenesAndResourcesOutsideHiddenFoldersAndAddons) {
  const fs::path game = folder_ / "game";
  for (const char* name : {".godot/editor/filesystem_cache8", "main.tscn", "player.gd", "theme.tres", "README.md",
                           "levels/Boss.TSCN", "addons/tool/plugin.gd", ".hidden/secret.gd", ".stray.gd",
                           "levels/addons/kept.gd"}) {
    touch(game / name);
  }
  EXPECT_EQ(list_game_scene_paths(game, 100, false),
            (std::optional<std::vector<std::string>>(std::vector<std::string>{
                "res://levels/Boss.TSCN", "res://levels/addons/kept.gd", "res://main.tscn", "res://player.gd",
                "res://theme.tres"})));
  EXPECT_EQ(list_game_scene_paths(game, 2, true)->size(), 2u);

  fs::remove_all(game / ".godot");
  EXPECT_EQ(list_game_scene_paths(game, 100, false), std::optional<std::vector<std::string>>(std::vector<std::string>{}));
  fs::remove_all(game);
  EXPECT_EQ(list_game_scene_paths(game, 100, false), std::nullopt) << "a removed folder gives none, not an error";
}

TEST_F(WorkersBodiesTest, DroppedFoldersExpandIntoTheirFirstEightAttachmentsInOrder) {
  const fs::path drop = folder_ / "drop";
  for (int index = 12; index >= 1; --index) touch(drop / ("shot-" + std::string(index < 10 ? "0" : "") + std::to_string(index) + ".png"));
  touch(drop / "movie.mkv");
  touch(drop / "inner" / "deep.png");
  fs::create_directory_symlink(drop / "inner", drop / "link-to-dir.png");
  const std::string missing = (folder_ / "no-such-file.txt").string();

  auto dropped = expand_dropped_folders({missing, drop.string()});
  ASSERT_TRUE(dropped) << dropped.error().text();
  ASSERT_EQ(dropped->files.size(), 8u);
  EXPECT_EQ(dropped->files[0], missing) << "a path that is not a folder is kept unchecked";
  EXPECT_EQ(dropped->files[1], (drop / "shot-01.png").string());
  EXPECT_EQ(dropped->files[7], (drop / "shot-07.png").string());
  EXPECT_EQ(dropped->left_out, 5u);
  EXPECT_EQ(call("expand_dropped_folders", {{"paths", {drop.string()}}}).text.substr(0, 10), R"({"files":[)");

  platform::ScopedFaults faults;
  platform::inject_fault(platform::FaultPoint::list_directory, platform::errors::access);
  EXPECT_EQ(expand_dropped_folders({drop.string()}).error().text(),
            "dropped_folder_unreadable:Permission denied (os error 13)");
}

TEST(WorkersAnswerRecordsTest, AnswersLeaveOutOrNullWhatIsNotKnown) {
  EXPECT_EQ(write_editor_host_close_answer({true, std::nullopt, {}}).dump(), R"({"closed":true})");
  EXPECT_EQ(write_editor_host_close_answer({false, "unsaved", {"main.tscn"}}).dump(),
            R"({"closed":false,"reason":"unsaved","unsaved":["main.tscn"]})");
  EXPECT_EQ(write_required_update_fetch_answer({"fetching", 100, std::nullopt, std::nullopt}).dump(),
            R"({"state":"fetching","totalBytes":100,"fetchedBytes":null,"reason":null})");
  EXPECT_EQ(write_editor_open_answer(4242).dump(), R"({"pid":4242})");
  EXPECT_EQ(turn_notice_action(std::string("play")), "play");
  EXPECT_EQ(turn_notice_action(std::string("Play")), "body");
  EXPECT_EQ(turn_notice_action(std::nullopt), "body");
  EXPECT_EQ(write_dropped_paths({{"a.png"}, 0}).dump(), R"({"files":["a.png"],"leftOut":0})");
  const bool before = first_conversation_shown();
  note_first_conversation_event("desktop.app_opened");
  EXPECT_EQ(first_conversation_shown(), before) << "another event leaves the flag as it was";
  note_first_conversation_event("desktop.first_conversation_shown");
  EXPECT_TRUE(first_conversation_shown());
}

}  // namespace
}  // namespace quillory::lib
