// Calls driven through the dispatcher without a display: sync commands answered in place,
// async commands on the runtime's workers and blocking pool, unknown and unregistered names,
// and the commands the dispatcher answers itself.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/thread.h"
#include "dispatch/call_fixture.h"
#include "dispatch/dispatcher.h"
#include "platform/clock.h"

namespace quillory::dispatch {

void PrintTo(const CommandAnswer& answer, std::ostream* out) {
  *out << (answer.ok ? "ok " : "failed ") << answer.text;
}

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using call_testing::AnswerBox;
using call_testing::Call;
using call_testing::failed;
using call_testing::json_call;
using call_testing::make_call;
using call_testing::ok;

class DispatchTest : public ::testing::Test {
 protected:
  AsyncRuntime runtime_{AsyncRuntimeOptions{.workers = 2, .blocking_threads_max = 16}};
  Dispatcher dispatcher_{runtime_};

  // Dispatches and returns the answer given before dispatch_invoke returned, if any.
  std::optional<CommandAnswer> dispatch_now(Call& made) {
    EXPECT_TRUE(dispatcher_.dispatch_invoke(made.call)) << made.call.command;
    return made.box->now();
  }

  CommandAnswer submit(Call made) {
    auto box = made.box;
    dispatcher_.submit(std::move(made.call));
    return box->wait();
  }
};

TEST_F(DispatchTest, NamesThatMatchNoRegisteredCommandAreNotFound) {
  dispatcher_.add_sync<"note_after_play">([](bool) { return common::ok(); });
  for (std::string name : {"Note_after_play", "note_after_play ", "note_after_pla", "abcdefg",
                           "abcdefghijklmnopqrstuvwxyzabcdefghijkl", "no_such_command",
                           "turn_running" /* listed, no handler yet */}) {
    Call made = json_call(name, {{"on", true}});
    EXPECT_FALSE(dispatcher_.dispatch_invoke(made.call)) << name;
    EXPECT_EQ(made.box->now(), std::nullopt) << "an unmatched call is left unanswered: " << name;
    EXPECT_EQ(submit(std::move(made)), failed("Command " + name + " not found"));
  }
}

TEST_F(DispatchTest, SyncCommandsAreAnsweredInPlace) {
  struct TurnState {
    bool running = false;
  };
  auto states = std::make_shared<CommandStateRegistry>();
  states->manage(std::make_shared<TurnState>(TurnState{true}));
  dispatcher_.add_sync<"turn_running">([](std::shared_ptr<TurnState> state) { return state->running; });
  dispatcher_.add_sync<"read_turn_result">([](std::string chat_id) -> common::Result<std::optional<json>> {
    if (chat_id == "busy") return common::fail("turn_undo_turn_running");
    if (chat_id == "none") return std::optional<json>();
    return std::optional<json>(json{{"chatId", chat_id}});
  });

  Call running = json_call("turn_running", json::object());
  running.call.states = states;
  EXPECT_EQ(dispatch_now(running), ok("true"));
  EXPECT_EQ(running.box->thread, std::this_thread::get_id());

  Call result = json_call("read_turn_result", {{"chatId", "chat_1"}});
  EXPECT_EQ(dispatch_now(result), ok(R"({"chatId":"chat_1"})"));
  Call none = json_call("read_turn_result", {{"chatId", "none"}});
  EXPECT_EQ(dispatch_now(none), ok("null"));
  Call busy = json_call("read_turn_result", {{"chatId", "busy"}});
  EXPECT_EQ(dispatch_now(busy), failed("turn_undo_turn_running"));
  Call empty = json_call("read_turn_result", json::object());
  EXPECT_EQ(dispatch_now(empty),
            failed("invalid args `chatId` for command `read_turn_result`: command read_turn_result missing required key "
                   "chatId"));

  // Managed state missing: the state error, not wrapped.
  Call unmanaged = json_call("turn_running", json::object());
  EXPECT_EQ(dispatch_now(unmanaged),
            failed("state not managed for field `state` on command `turn_running`. The state must be registered with the "
                   "application before this command is used."));
}

TEST_F(DispatchTest, ArgumentsAreReadInOrderAndTheFirstFailureStopsTheCall) {
  struct ShowState {};
  auto states = std::make_shared<CommandStateRegistry>();
  states->manage(std::make_shared<ShowState>());
  std::vector<std::string> seen;
  dispatcher_.add_sync<"show_game_next">([&seen](std::shared_ptr<ShowState>, std::string chat_id, std::string step,
                                                 std::optional<std::string> source, bool working,
                                                 std::optional<bool> after_play) -> common::Result<void> {
    seen.push_back(chat_id + "/" + step + "/" + source.value_or("-") + "/" + (working ? "w" : "i") + "/" +
                   (after_play ? (*after_play ? "t" : "f") : "-"));
    return common::ok();
  });

  const json base = {{"chatId", "c"}, {"step", "s"}, {"working", true}};
  Call absent = json_call("show_game_next", base);
  absent.call.states = states;
  EXPECT_EQ(dispatch_now(absent), ok("null"));
  json with_null = base;
  with_null["afterPlay"] = nullptr;
  Call nulled = json_call("show_game_next", with_null);
  nulled.call.states = states;
  EXPECT_EQ(dispatch_now(nulled), ok("null"));
  EXPECT_EQ(seen, (std::vector<std::string>{"c/s/-/w/-", "c/s/-/w/-"}));

  json wrong = base;
  wrong["afterPlay"] = "yes";
  Call late = json_call("show_game_next", wrong);
  late.call.states = states;
  EXPECT_EQ(dispatch_now(late),
            failed("invalid args `afterPlay` for command `show_game_next`: invalid type: string \"yes\", expected a "
                   "boolean"));
  // Two wrong arguments: the earlier one in parameter order is reported.
  json two = wrong;
  two.erase("step");
  Call early = json_call("show_game_next", two);
  early.call.states = states;
  EXPECT_EQ(dispatch_now(early),
            failed("invalid args `step` for command `show_game_next`: command show_game_next missing required key step"));
  EXPECT_EQ(seen.size(), 2u) << "the handler never runs after an argument error";
}

TEST_F(DispatchTest, AnswersThatCannotBeWrittenFailWithTheWritersMessage) {
  dispatcher_.add_sync<"mint_director_operation_id">([] { return std::string("op_\xff"); });
  Call made = json_call("mint_director_operation_id", json::object());
  EXPECT_EQ(dispatch_now(made), failed("invalid UTF-8 byte at index 3: 0xFF"));
}

TEST_F(DispatchTest, AThrowingSyncHandlerLeavesTheCallToBeRefusedAsDropped) {
  dispatcher_.add_sync<"mint_director_operation_id">([]() -> std::string { throw std::runtime_error("boom"); });
  Call made = json_call("mint_director_operation_id", json::object());
  auto box = made.box;
  EXPECT_TRUE(dispatcher_.dispatch_invoke(made.call));
  { CommandCall released = std::move(made.call); }
  EXPECT_EQ(box->wait(), failed("ipc_answer_dropped"));
}

TEST_F(DispatchTest, AsyncCommandsRunOnTheWorkersAndAnswerOnce) {
  dispatcher_.add_async<"godot_engines">([](CommandCall& call) -> CommandOutcome {
    auto folder = read_argument<std::string>(call, "projectFolder");
    if (!folder) return folder.error();
    return json{{"folder", *folder}, {"thread", common::current_thread_full_name()}};
  });

  Call made = json_call("godot_engines", {{"projectFolder", "/games/a"}});
  auto box = made.box;
  EXPECT_TRUE(dispatcher_.dispatch_invoke(made.call));
  EXPECT_EQ(box->wait(), ok(R"({"folder":"/games/a","thread":"quillory-worker"})"));
  EXPECT_NE(box->thread, std::this_thread::get_id());

  // Wrong arguments are still handled by the dispatcher; the task refuses the call.
  Call wrong = json_call("godot_engines", {{"projectFolder", 3}});
  auto wrong_box = wrong.box;
  EXPECT_TRUE(dispatcher_.dispatch_invoke(wrong.call));
  EXPECT_EQ(wrong_box->wait(), failed("invalid args `projectFolder` for command `godot_engines`: invalid type: integer "
                                      "`3`, expected a string"));

  // Many calls of the same command at once are each answered exactly once.
  std::vector<std::shared_ptr<AnswerBox>> boxes;
  for (int i = 0; i < 64; ++i) {
    Call each = json_call("godot_engines", {{"projectFolder", std::to_string(i)}});
    boxes.push_back(each.box);
    dispatcher_.submit(std::move(each.call));
  }
  for (int i = 0; i < 64; ++i) {
    CommandAnswer answer = boxes[i]->wait();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(json::parse(answer.text)["folder"], std::to_string(i));
  }
  runtime_.shutdown();
  for (auto& each : boxes) EXPECT_EQ(each->answers.size(), 1u);
}

TEST_F(DispatchTest, BlockingBodiesRunOnTheBlockingPool) {
  dispatcher_.add_async<"storage_overview">([](CommandCall& call) -> CommandOutcome {
    auto fail = read_argument<std::optional<bool>>(call, "fail");
    if (!fail) return fail.error();
    return CommandOutcome::blocking([fail = fail->value_or(false)]() -> CommandOutcome {
      if (fail) throw std::runtime_error("disk gone");
      return json(common::current_thread_full_name());
    });
  });
  dispatcher_.add_async<"tune_list">([](CommandCall&) -> CommandOutcome {
    return CommandOutcome::blocking([]() -> CommandOutcome { throw 7; }, "tune_task_failed: ");
  });

  EXPECT_EQ(submit(json_call("storage_overview", json::object())), ok(R"("quillory-block")"));
  CommandAnswer panicked = submit(json_call("storage_overview", {{"fail", true}}));
  EXPECT_FALSE(panicked.ok);
  EXPECT_TRUE(panicked.text.starts_with("command_work_failed:task ")) << panicked.text;
  EXPECT_TRUE(panicked.text.ends_with(" panicked with message \"disk gone\"")) << panicked.text;
  CommandAnswer prefixed = submit(json_call("tune_list", json::object()));
  EXPECT_TRUE(prefixed.text.starts_with("tune_task_failed: task ")) << prefixed.text;
  EXPECT_TRUE(prefixed.text.ends_with(" panicked")) << prefixed.text;
}

TEST_F(DispatchTest, AsyncCallsAfterShutdownAreRefusedAsDropped) {
  dispatcher_.add_async<"godot_engines">([](CommandCall&) -> CommandOutcome { return json(nullptr); });
  runtime_.shutdown();
  EXPECT_EQ(submit(json_call("godot_engines", json::object())), failed("ipc_answer_dropped"));
}

}  // namespace
}  // namespace quillory::dispatch
