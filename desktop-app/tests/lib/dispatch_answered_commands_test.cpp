// The dispatcher the program builds: every module's registration in one place, and the
// commands the dispatcher's own subsystem answers (flags, the browser host, the poll nudge and
// the clock record).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/thread.h"
#include "dispatch/call_fixture.h"
#include "dispatch/dispatcher.h"
#include "lib/command_registration.h"
#include "lib/dispatch_answered_commands.h"
#include "platform/clock.h"

namespace quillory::lib {
namespace {

using dispatch::AsyncRuntime;
using dispatch::AsyncRuntimeOptions;
using dispatch::CommandAnswer;
using dispatch::CommandCall;
using dispatch::CommandResponder;
using dispatch::kCommandCount;
using nlohmann::json;
using namespace std::chrono_literals;

using dispatch::call_testing::AnswerBox;
using dispatch::call_testing::Call;
using dispatch::call_testing::failed;
using dispatch::call_testing::json_call;
using dispatch::call_testing::make_call;
using dispatch::call_testing::ok;

// ---- the program's dispatcher and the commands it answers itself ----

TEST(ProgramDispatcher, RegistersTheAnsweredCommandsAndCountsTheRest) {
  AsyncRuntime runtime(AsyncRuntimeOptions{.workers = 1});
  auto dispatcher = make_command_dispatcher(runtime);
  for (std::string_view name : {"browser_host", "note_after_play", "note_window_shows_chat", "nudge_sign_in_poll"}) {
    EXPECT_TRUE(dispatcher->is_registered(name)) << name;
  }
  const std::vector<std::string_view> missing = dispatcher->unregistered_commands();
  EXPECT_EQ(missing.size() + dispatcher->registered_count(), kCommandCount);
  std::cout << "commands still unregistered: " << missing.size() << " of " << kCommandCount << std::endl;
  RecordProperty("unregistered_commands", static_cast<int>(missing.size()));
}

class AnsweredCommands : public ::testing::Test {
 protected:
  AsyncRuntime runtime_{AsyncRuntimeOptions{.workers = 1}};
  std::unique_ptr<dispatch::Dispatcher> dispatcher_ = make_command_dispatcher(runtime_);

  CommandAnswer dispatch(Call made) {
    EXPECT_TRUE(dispatcher_->dispatch_invoke(made.call)) << made.call.command;
    return made.box->now().value_or(CommandAnswer{false, "(not answered in place)"});
  }
  void TearDown() override {
    note_after_play(true);
    note_window_shows_chat(true);
    take_sign_in_poll_nudge();
  }
};

TEST_F(AnsweredCommands, FlagsAreSwappedInAndBadArgumentsLeaveThemUnchanged) {
  EXPECT_TRUE(after_play_flag());
  EXPECT_TRUE(window_shows_chat_flag());
  EXPECT_EQ(dispatch(json_call("note_after_play", {{"on", false}})), ok("null"));
  EXPECT_FALSE(after_play_flag());
  EXPECT_EQ(dispatch(json_call("note_after_play", json::object())),
            failed("invalid args `on` for command `note_after_play`: command note_after_play missing required key on"));
  EXPECT_EQ(dispatch(json_call("note_after_play", {{"on", "true"}})),
            failed("invalid args `on` for command `note_after_play`: invalid type: string \"true\", expected a boolean"));
  EXPECT_FALSE(after_play_flag());
  EXPECT_EQ(dispatch(json_call("note_after_play", {{"on", true}})), ok("null"));
  EXPECT_TRUE(after_play_flag());

  EXPECT_EQ(dispatch(json_call("note_window_shows_chat", {{"shows", false}})), ok("null"));
  EXPECT_FALSE(window_shows_chat_flag());
  EXPECT_EQ(dispatch(json_call("note_window_shows_chat", {{"shows", 0}})),
            failed("invalid args `shows` for command `note_window_shows_chat`: invalid type: integer `0`, expected a "
                   "boolean"));
  EXPECT_FALSE(window_shows_chat_flag());
}

TEST_F(AnsweredCommands, BrowserHostIgnoresItsArguments) {
  framework::InvokeBody bytes;
  bytes.value = std::vector<std::uint8_t>{0xff, 0x00};
  std::vector<Call> calls;
  calls.push_back(json_call("browser_host", json::object()));
  calls.push_back(json_call("browser_host", json::array({1, 2})));
  calls.push_back(json_call("browser_host", json(nullptr)));
  calls.push_back(make_call("browser_host", bytes));
  for (Call& made : calls) EXPECT_EQ(dispatch(std::move(made)), ok(R"({"browser":false})"));
}

TEST_F(AnsweredCommands, NudgesCutOnePollWaitShort) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  framework::InvokeBody bytes;
  bytes.value = std::vector<std::uint8_t>{1};
  EXPECT_EQ(dispatch(make_call("nudge_sign_in_poll", bytes)), ok("null"));
  EXPECT_EQ(dispatch(json_call("nudge_sign_in_poll", json::object())), ok("null"));
  // Two nudges before the next look: one early poll.
  EXPECT_TRUE(wait_out_sign_in_poll_interval(2000ms));
  EXPECT_EQ(clock.total_slept(), 0ns);
  EXPECT_FALSE(wait_out_sign_in_poll_interval(2000ms));
  EXPECT_EQ(clock.total_slept(), 2000ms);
  // The poll looks every 50 ms.
  EXPECT_EQ(clock.sleeps().size(), 40u);
  EXPECT_EQ(clock.sleeps().front(), 50ms);
}

TEST(ClockStatus, OffsetsOfMoreThanFiveMinutesAreWrong) {
  const auto text = [](std::int64_t offset) { return dispatch::write_answer(clock_status_record(offset)).value(); };
  EXPECT_EQ(text(kServiceClockOffsetUnmeasured), R"({"offsetS":null,"wrong":false})");
  EXPECT_EQ(text(0), R"({"offsetS":0,"wrong":false})");
  EXPECT_EQ(text(300), R"({"offsetS":300,"wrong":false})");
  EXPECT_EQ(text(-300), R"({"offsetS":-300,"wrong":false})");
  EXPECT_EQ(text(301), R"({"offsetS":301,"wrong":true})");
  EXPECT_EQ(text(-301), R"({"offsetS":-301,"wrong":true})");
  EXPECT_TRUE(clock_status_record(INT64_MIN + 1).wrong);
}

}  // namespace
}  // namespace quillory::lib
