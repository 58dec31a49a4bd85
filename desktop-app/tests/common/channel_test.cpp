#include "common/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/clock.h"

namespace quillory::common {
namespace {

using namespace std::chrono_literals;

TEST(Oneshot, DeliversAcrossThreads) {
  auto [sender, receiver] = make_oneshot<std::unique_ptr<std::string>>();
  std::thread producer([s = std::move(sender)]() mutable {
    EXPECT_TRUE(s.send(std::make_unique<std::string>("done")));
  });
  std::optional<std::unique_ptr<std::string>> got = receiver.receive();
  producer.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(**got, "done");
  EXPECT_EQ(receiver.receive(), std::nullopt);  // the one value is taken
}

TEST(Oneshot, SenderGoneWithoutSendingEndsTheWait) {
  auto [sender, receiver] = make_oneshot<int>();
  std::thread dropper([s = std::move(sender)]() mutable { OneshotSender<int> gone = std::move(s); });
  EXPECT_EQ(receiver.receive(), std::nullopt);
  dropper.join();

  auto [sender2, receiver2] = make_oneshot<int>();
  { OneshotSender<int> gone = std::move(sender2); }
  auto waited = receiver2.receive_for(10s);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error(), ReceiveError::sender_gone);
}

TEST(Oneshot, SendToAGoneReceiverIsDroppedQuietly) {
  auto [sender, receiver] = make_oneshot<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(5);
  { OneshotReceiver<std::shared_ptr<int>> gone = std::move(receiver); }
  EXPECT_FALSE(sender.receiver_alive());
  EXPECT_FALSE(sender.send(value));
  EXPECT_EQ(value.use_count(), 1);  // nothing kept the dropped value
  EXPECT_FALSE(sender.send(value));  // spent
}

TEST(Oneshot, ReceiveForUsesTheProcessClock) {
  platform::FakeClock fake;
  platform::ScopedClockOverride scoped(fake);
  const auto start = fake.now();

  auto [sender, receiver] = make_oneshot<int>();
  auto waited = receiver.receive_for(12s);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error(), ReceiveError::timed_out);
  EXPECT_EQ(fake.now() - start, 12s);

  ASSERT_TRUE(sender.send(3));
  auto ready = receiver.receive_for(12s);
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(*ready, 3);
  EXPECT_EQ(fake.now() - start, 12s);  // a ready value costs no time
}

TEST(Oneshot, ReceiveForRealClockWaitsForASender) {
  auto [sender, receiver] = make_oneshot<int>();
  std::thread producer([s = std::move(sender)]() mutable { s.send(9); });
  auto got = receiver.receive_for(std::chrono::nanoseconds::max());  // "forever" must not overflow
  producer.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, 9);
}

}  // namespace
}  // namespace quillory::common
