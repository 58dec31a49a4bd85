// The debugger listener on a real loopback socket, the watch threads, and the clip capture slot.

#include <gtest/gtest.h>

#include <future>

#include "chat/playtest_session.h"
#include "platform/clock.h"
#include "platform/tcp_socket.h"

namespace quillory::chat {
namespace {

using namespace std::chrono_literals;

TEST(PlaytestListenerTest, ConnectionWithinTheDeadlineComesBackBlockingAndAZeroDeadlineAcceptsNothing) {
  auto bound = bind_playtest_debugger_listener();
  ASSERT_TRUE(bound) << bound.error().text();
  ASSERT_GT(bound->port, 0);
  auto client = platform::connect_tcp("127.0.0.1", bound->port);
  ASSERT_TRUE(client);

  EXPECT_FALSE(accept_with_deadline(bound->listener, 0, 0));  // pending, yet not taken
  auto accepted = accept_with_deadline(bound->listener, 5, 0);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(platform::is_socket_nonblocking(accepted->get()), false);
  EXPECT_EQ(platform::is_socket_nonblocking(bound->listener.get()), true);
}

TEST(PlaytestListenerTest, NoConnectionRetriesEvery50MsUntilTheDeadline) {
  auto bound = bind_playtest_debugger_listener();
  ASSERT_TRUE(bound);
  platform::FakeClock fake;
  platform::ScopedClockOverride scoped(fake);
  EXPECT_FALSE(accept_with_deadline(bound->listener, 1, 0));
  EXPECT_EQ(fake.sleeps(), std::vector<std::chrono::milliseconds>(20, 50ms));
}

TEST(PlaytestWatchTest, WatchSeesTheCallerAndAClosedDebuggerChannelAndTheCountReturnsToZero) {
  std::promise<std::pair<std::optional<nlohmann::json>, bool>> seen;
  std::atomic<int> debugger_runs{0};
  PlaytestWatchBodies bodies{
      .debugger_link = [&](platform::UniqueFd, PlaytestSharedCell, PlaytestSession, PlaytestWatchSender) { ++debugger_runs; },
      .watch_loop =
          [&](PlaytestSession session, nlohmann::json, nlohmann::json, PlaytestSharedCell, PlaytestWatchReceiver caller,
              PlaytestWatchReceiver debugger) {
            auto message = caller.receive();
            seen.set_value({message, !debugger.receive().has_value() && session.text == "s1"});
          },
      .start_thread = {}};
  auto sender = start_playtest_watch_threads({.text = "s1", .flag = true}, {}, std::nullopt, {}, bodies);
  ASSERT_TRUE(sender.send(nlohmann::json{{"stop", true}}));
  auto [message, debugger_closed] = seen.get_future().get();
  EXPECT_EQ(message, (nlohmann::json{{"stop", true}}));
  EXPECT_TRUE(debugger_closed);
  EXPECT_EQ(debugger_runs.load(), 0);
  for (int i = 0; i < 200 && running_playtest_watches().load() != 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(running_playtest_watches().load(), 0u);
}

TEST(PlaytestWatchTest, AWatchThreadThatCannotStartLowersTheCountAgain) {
  std::vector<std::string> asked;
  PlaytestWatchBodies bodies{.debugger_link = {},
                             .watch_loop = {},
                             .start_thread = [&](std::string name, std::function<void()>) -> common::Result<std::thread> {
                               asked.push_back(name);
                               return common::fail("thread_spawn_failed:" + name);
                             }};
  auto bound = bind_playtest_debugger_listener();
  ASSERT_TRUE(bound);
  (void)start_playtest_watch_threads({}, {}, std::move(bound->listener), {}, bodies);
  EXPECT_EQ(asked, (std::vector<std::string>{"playtest-debugger", "playtest-watch"}));
  EXPECT_EQ(running_playtest_watches().load(), 0u);
}

TEST(PlaytestCaptureTest, ASecondCaptureSetsTheFirstTokenAndCancelSetsOnce) {
  cancel_active_capture();  // nothing running: nothing happens
  start_playtest_clip_capture(1, "/nonexistent/session", 0, 0, 0);
  auto first = active_capture_token();
  ASSERT_TRUE(first);
  start_playtest_clip_capture(2, "/nonexistent/session", 1, 0, 1);
  auto second = active_capture_token();
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->is_set());
  EXPECT_FALSE(second->is_set());
  cancel_active_capture();
  EXPECT_TRUE(second->is_set());
  EXPECT_FALSE(active_capture_token());
  cancel_active_capture();
}

TEST(PlaytestSessionSlotTest, StoreReplacesTheRecord) {
  PlaytestSessionSlot<std::string> slot;
  store_playtest_session_slot(slot, std::string("first"));
  store_playtest_session_slot(slot, std::string("second"));
  EXPECT_EQ(slot.record, "second");
}

}  // namespace
}  // namespace quillory::chat
