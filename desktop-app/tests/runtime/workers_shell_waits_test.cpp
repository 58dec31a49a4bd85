// The bounded waits: a missed deadline is a result reached through the clock, a holder's
// signal ends the wait early, and a session key changes only for its live holder.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "runtime/shell_waits.h"

namespace quillory::runtime {
namespace {

using namespace std::chrono_literals;

EditorSessionHolder holder(std::string key, std::uint32_t id) {
  EditorSessionHolder made;
  made.key = std::move(key);
  made.holder_id = id;
  return made;
}

TEST(ShellWaitsTest, WaitingOnAnEmptySlotOrASetFlagAnswersAtOnce) {
  platform::FakeClock clock;
  platform::ScopedClockOverride override(clock);
  EditorSessionSlot slot;
  EXPECT_TRUE(wait_until_signalled(slot, 5s));
  slot.holder = holder("chat-1", 7);
  slot.holder->done->set();
  EXPECT_TRUE(wait_until_signalled(slot, 5s));
  EXPECT_EQ(clock.now().time_since_epoch(), platform::FakeClock().now().time_since_epoch()) << "no time passed";
}

TEST(ShellWaitsTest, AFlagNeverSetMakesTheWaitMissItsDeadline) {
  platform::FakeClock clock;
  platform::ScopedClockOverride override(clock);
  EditorSessionSlot slot;
  slot.holder = holder("chat-1", 7);
  const auto start = clock.now();
  EXPECT_FALSE(wait_until_signalled(slot, 30s));
  EXPECT_EQ(clock.now() - start, 30s);

  SignalledFlag flag;
  auto [lock, deadline_first] = wait_flag_until(flag, clock.now() + 2s);
  EXPECT_TRUE(deadline_first);
  EXPECT_TRUE(lock.owns_lock());
}

TEST(ShellWaitsTest, TheHolderCanSignalWhileAWaiterWaits) {
  EditorSessionSlot slot;
  slot.holder = holder("chat-1", 7);
  auto done = slot.holder->done;
  std::thread owner([done] {
    std::this_thread::sleep_for(20ms);
    done->set();
  });
  // The waiter holds only the completion lock, so the owner can reach the flag.
  EXPECT_TRUE(wait_until_signalled(slot, 60s));
  owner.join();
}

TEST(ShellWaitsTest, ASessionIsRekeyedOnlyForItsLiveHolder) {
  EditorSessionSlot slot;
  EXPECT_FALSE(rekey_editor_session(slot, 7, "chat-1", "chat-2"));
  slot.holder = holder("chat-1", 7);
  EXPECT_FALSE(rekey_editor_session(slot, 8, "chat-1", "chat-2"));
  EXPECT_FALSE(rekey_editor_session(slot, 7, "Chat-1", "chat-2"));
  EXPECT_TRUE(rekey_editor_session(slot, 7, "chat-1", "chat-2"));
  EXPECT_EQ(slot.holder->key, "chat-2");
  slot.holder->done->set();
  EXPECT_FALSE(rekey_editor_session(slot, 7, "chat-2", "chat-3"));
  EXPECT_EQ(slot.holder->key, "chat-2");
}

}  // namespace
}  // namespace quillory::runtime
