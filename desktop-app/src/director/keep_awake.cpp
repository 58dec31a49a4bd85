#include "director/keep_awake.h"

#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "common/channel.h"
#include "common/thread.h"
#include "platform/sleep_inhibitor.h"

namespace quillory::director {

namespace {

struct Running {
  common::OneshotSender<bool> stop;  // dropped to end the thread
  std::thread thread;
};

struct KeepAwake {
  std::mutex mutex;
  std::uint64_t holders = 0;
  std::optional<Running> running;
};

KeepAwake& keep_awake_record() {
  static KeepAwake record;
  return record;
}

// Holds the system's sleep inhibitor until the channel's sender is gone. Without a bus or a
// login manager the turn runs all the same: one line says so.
void keep_awake_body(common::OneshotReceiver<bool> stop) {
  auto inhibitor = platform::take_sleep_inhibitor("Quillory", "A director turn is running");
  if (!inhibitor) std::cerr << ("director_keep_awake_unavailable:" + inhibitor.error() + "\n");
  (void)stop.receive();
  // Dropping the descriptor lifts the hold.
}

}  // namespace

bool acquire_keep_awake() {
  KeepAwake& record = keep_awake_record();
  std::lock_guard guard(record.mutex);
  if (record.running) {
    if (record.holders < UINT64_MAX) ++record.holders;
    return true;
  }
  auto [sender, receiver] = common::make_oneshot<bool>();
  auto thread = common::spawn_named(
      "quillory-keep-awake",
      [receiver = std::make_shared<common::OneshotReceiver<bool>>(std::move(receiver))]() mutable {
        keep_awake_body(std::move(*receiver));
      });
  if (!thread) return false;
  record.running.emplace(Running{std::move(sender), std::move(*thread)});
  record.holders = 1;
  return true;
}

void release_keep_awake(bool held) {
  if (!held) return;
  KeepAwake& record = keep_awake_record();
  std::optional<Running> ended;
  {
    std::lock_guard guard(record.mutex);
    if (record.holders > 0) --record.holders;
    if (record.holders == 0 && record.running) {
      ended = std::move(record.running);
      record.running.reset();
    }
  }
  if (!ended) return;
  // The thread is joined outside the lock: a new turn may start the next thread meanwhile.
  { common::OneshotSender<bool> dropped = std::move(ended->stop); }
  if (ended->thread.joinable()) ended->thread.join();
}

std::uint64_t keep_awake_holders() {
  KeepAwake& record = keep_awake_record();
  std::lock_guard guard(record.mutex);
  return record.holders;
}

}  // namespace quillory::director
